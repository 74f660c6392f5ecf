#include "shell/LibraryTexts.h"

#include "shell/LanguageStringDB.h"

namespace {

QByteArray Key(const char* context, const char* source)
{
    return QByteArray(context) + '\x04' + QByteArray(source);
}

// German library texts name keys with a trailing "+" ("Umsch+"); Qt adds the "+" itself.
QString ToQtForm(const TLibraryText& row, QString text)
{
    const QByteArray source(row.Source);
    if (QByteArray(row.German).endsWith('+') && !source.endsWith('+') && text.endsWith(u'+'))
        text.chop(1);
    if (source.contains("(*)")) {
        // "Alle Dateien (*.*)|*.*" becomes Qt's "All Files (*)" form.
        text = text.section(u'|', 0, 0).replace(QLatin1String("*.*"), QLatin1String("*"));
    }
    return text;
}

} // namespace

TLibraryTexts::TLibraryTexts(QObject* owner)
    : QTranslator(owner)
{
}

const std::vector<TLibraryText>& TLibraryTexts::Table()
{
    static const std::vector<TLibraryText> table = {
        // Dialog buttons.
        {"QPlatformTheme", "OK", "OK", "OK"},
        {"QPlatformTheme", "Cancel", "Abbrechen", "Cancel"},
        {"QPlatformTheme", "&Yes", "&Ja", "&Yes"},
        {"QPlatformTheme", "&No", "&Nein", "&No"},
        {"QPlatformTheme", "Help", "&Hilfe", "&Help"},
        {"QPlatformTheme", "Close", "&Schließen", "&Close"},
        {"QPlatformTheme", "Ignore", "&Ignorieren", "&Ignore"},
        {"QPlatformTheme", "Retry", "&Wiederholen", "&Retry"},
        {"QPlatformTheme", "Abort", "Abbruch", "Abort"},
        {"QPlatformTheme", "Save All", "&Alle", "&All"},
        {"QPlatformTheme", "N&o to All", "&Alle Nein", "N&o to All"},
        {"QPlatformTheme", "Yes to &All", "A&lle Ja", "Yes to &All"},
        {"QPlatformTheme", "Save", "Speichern", "Save"},
        {"QPlatformTheme", "Open", "Öffnen", "Open"},
        {"QPlatformTheme", "Discard", "Verwerfen", "Discard"},
        {"QPlatformTheme", "Apply", "Übernehmen", "Apply"},
        {"QPlatformTheme", "Reset", "Zurücksetzen", "Reset"},
        {"QPlatformTheme", "Restore Defaults", "Standardwerte", "Restore Defaults"},
        {"QPlatformTheme", "Don't Save", "Nicht speichern", "Don't Save"},
        {"QPlatformTheme", "Close without Saving", "Ohne Speichern schließen", "Close without Saving"},
        {"QMessageBox", "Show Details...", "Details einblenden...", "Show Details..."},
        {"QMessageBox", "Hide Details...", "Details ausblenden...", "Hide Details..."},
        // Message-box captions of the program's message dialog.
        {"TStyledMessageDlg", "Warning", "Warnung", "Warning"},
        {"TStyledMessageDlg", "Error", "Fehler", "Error"},
        {"TStyledMessageDlg", "Information", "Informationen", "Information"},
        {"TStyledMessageDlg", "Confirm", "Bestätigen", "Confirm"},
        // Key names of shortcut texts.
        {"QShortcut", "Shift", "Umsch+", "Shift+"},
        {"QShortcut", "Ctrl", "Strg+", "Ctrl+"},
        {"QShortcut", "Alt", "Alt+", "Alt+"},
        {"QShortcut", "Home", "Pos1", "Home"},
        {"QShortcut", "End", "Ende", "End"},
        {"QShortcut", "Del", "Entf", "Del"},
        {"QShortcut", "Ins", "Einfg", "Ins"},
        {"QShortcut", "PgUp", "BildAuf", "PgUp"},
        {"QShortcut", "PgDown", "BildAb", "PgDown"},
        {"QShortcut", "Space", "Leertaste", "Space"},
        {"QShortcut", "Esc", "Esc", "Esc"},
        {"QShortcut", "Tab", "Tab", "Tab"},
        {"QShortcut", "Backspace", "Rück", "Backspace"},
        {"QShortcut", "Return", "Eingabe", "Return"},
        {"QShortcut", "Enter", "Enter", "Enter"},
        {"QShortcut", "Left", "Links", "Left"},
        {"QShortcut", "Up", "Oben", "Up"},
        {"QShortcut", "Right", "Rechts", "Right"},
        {"QShortcut", "Down", "Unten", "Down"},
        // File and folder dialogs.
        {"QFileDialog", "All Files (*)", "Alle Dateien (*.*)|*.*", "All files (*.*)|*.*"},
        {"QFileDialog", "Find Directory", "Verzeichnis auswählen", "Select Directory"},
        {"QFileDialog", "Look in:", "Suchen in:", "Look in:"},
        {"QFileDialog", "File &name:", "Datei&name:", "File &name:"},
        {"QFileDialog", "Files of type:", "Dateityp:", "Files of type:"},
        {"QFileDialog", "&Open", "Ö&ffnen", "&Open"},
        {"QFileDialog", "&Save", "&Speichern", "&Save"},
        {"QFileDialog", "&Choose", "&Auswählen", "&Choose"},
        {"QFileDialog", "Directory:", "Verzeichnis:", "Directory:"},
        {"QFileDialog", "Create New Folder", "Neuen Ordner erstellen", "Create New Folder"},
        {"QFileDialog", "New Folder", "Neuer Ordner", "New Folder"},
        {"QFileDialog", "&Delete", "&Löschen", "&Delete"},
        {"QFileDialog", "&Rename", "&Umbenennen", "&Rename"},
        {"QFileDialog", "Back", "Zurück", "Back"},
        {"QFileDialog", "Parent Directory", "Übergeordnetes Verzeichnis", "Parent Directory"},
        {"QFileDialog", "List View", "Liste", "List View"},
        {"QFileDialog", "Detail View", "Details", "Detail View"},
        // Font style names.
        {"QFontDatabase", "Bold Italic", "Fett kursiv", "Bold Italic"},
        {"QFontDatabase", "Italic", "Kursiv", "Italic"},
        {"QFontDatabase", "Normal", "Normal", "Regular"},
        {"QFontDatabase", "Bold", "Fett", "Bold"},
        // Error texts of the picture, grid and clipboard code.
        {"TevaroLibrary", "Bitmap image is not valid", "Bitmap ist ungültig", "Bitmap image is not valid"},
        {"TevaroLibrary", "Grid index out of range", "Gitterindex außerhalb des zulässigen Bereichs", "Grid index out of range"},
        {"TevaroLibrary", "Cannot open clipboard", "Zwischenablage kann nicht geöffnet werden: %s", "Cannot open clipboard"},
        // Context-menu texts of Qt's edit controls.
        {"QLineEdit", "&Undo", "&Rückgängig", "&Undo"},
        {"QLineEdit", "&Redo", "&Wiederherstellen", "&Redo"},
        {"QLineEdit", "Cu&t", "&Ausschneiden", "Cu&t"},
        {"QLineEdit", "&Copy", "&Kopieren", "&Copy"},
        {"QLineEdit", "&Paste", "E&infügen", "&Paste"},
        {"QLineEdit", "Delete", "Löschen", "Delete"},
        {"QLineEdit", "Select All", "Alles markieren", "Select All"},
        {"QWidgetTextControl", "&Undo", "&Rückgängig", "&Undo"},
        {"QWidgetTextControl", "&Redo", "&Wiederherstellen", "&Redo"},
        {"QWidgetTextControl", "Cu&t", "&Ausschneiden", "Cu&t"},
        {"QWidgetTextControl", "&Copy", "&Kopieren", "&Copy"},
        {"QWidgetTextControl", "&Paste", "E&infügen", "&Paste"},
        {"QWidgetTextControl", "Delete", "Löschen", "Delete"},
        {"QWidgetTextControl", "Select All", "Alles markieren", "Select All"},
    };
    return table;
}

void TLibraryTexts::SetEnglishLibraryTexts()
{
    for (const auto& row : Table())
        PatchResourceString(row.Context, row.Source, ToQtForm(row, QString::fromUtf8(row.English)));
}

void TLibraryTexts::TranslateLibraryTexts(TLanguageStringDB& ldb)
{
    for (const auto& row : Table()) {
        const QString german = QString::fromUtf8(row.German);
        if (german.isEmpty())
            continue;
        PatchResourceString(row.Context, row.Source, ToQtForm(row, ldb.Translate(german)));
    }
}

void TLibraryTexts::PatchResourceString(const char* context, const char* source, const QString& text)
{
    replacements_.insert(Key(context, source), text);
}

QString TLibraryTexts::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (!context || !sourceText)
        return QString();
    return replacements_.value(Key(context, sourceText));
}
