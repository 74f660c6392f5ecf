#pragma once

#include "platform/RegFile.h"
#include "platform/SettingsCatalogue.h"
#include "shell/MainWindowTexts.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <optional>
#include <utility>
#include <vector>

class TLanguageStringDB;

// How a control of the preferences window holds its value: a check box (bool), a spin box, a radio
// group's or a combo box's item index (int), an edit's text or a filter combo box's text (string).
enum class TSettingsControlKind { Check, Spin, Radio, Combo, Edit, Filter };

// One control of the preferences window and the setting it edits.
struct TSettingsControl {
    const char* Control;            // the control's objectName
    const char* Setting;            // the value under SettingsKey
    TSettingsControlKind Kind;
    int Items = 0;                  // radio groups and combo boxes: their number of items
    int Missing = 0;                // shown when the value does not exist (bool and int kinds)
    const char* MissingText = "";   // shown when the value does not exist (text kinds)
    bool Resets = true;             // false: the reset button leaves the control alone
    int Reset = 0;
    const char* ResetText = "";
};

// What the main window holds that the preferences show.
struct TSettingsFormContext {
    bool ExtendedBorders = true;
    QString TempFolderChoice;   // the temporary folder as chosen
    QString DefaultTempFolder;  // what the reset puts in
    QString TsMuxerPath;        // the tsMuxeR program the main window found
    QString MkvToolNixFolder;   // the folder of the mkvmerge the main window found
    // The installed comskip offers the donator build's options (H.264 scan, threads); a large program
    // file (the Windows donator build) counts too.
    bool ComSkipOptions = false;
};

// The values of the preferences window: what each control shows at opening (the window's own rules for
// missing values and for values tied to others), what the reset puts in, and the write-back on OK in one
// locked change of the settings store. OK writes what the controls show: a value a control cannot show
// (no item of a combo box, a B-frame switch while I/P-frame cutting is off) is written as it is shown.
class TSettingsFormModel {
public:
    static const std::vector<TSettingsControl>& Controls();
    static const TSettingsControl* FindControl(const QString& Control);

    // The text controls that are not in Controls(): their settings are written only under conditions.
    static constexpr const char* TempFolderControl = "sDirectoryEdit1";
    static constexpr const char* TsMuxerControl = "sFilenameEdit1";
    static constexpr const char* MkvToolNixControl = "sDirectoryEdit2";
    static constexpr const char* LanguageControl = "sComboBox1";
    // ffdshow's own key, which an ffdshow installation leaves.
    static constexpr const char* FfdshowKey = "\\Software\\GNU\\ffdshow";

    // The window's texts in table order: the English ones as they stand, otherwise each German one through
    // Ldb. Text gives one of them (empty for a target not in the table).
    static const std::vector<TInterfaceText>& Texts();
    static void ApplyTexts(bool English, TLanguageStringDB& Ldb, const TInterfaceTextSink& Sink);
    static QString Text(const QString& Target, bool English, TLanguageStringDB& Ldb);

    // Reads the store and decides what every control shows.
    void Read(const TSettingsFormContext& Context);
    // The ComSkip options group is shown: comskip is known and offers them.
    static bool ComSkipOptionsShown(const TSettingsFormContext& Context);
    // What the control shows at opening (Read's decision); an invalid value for an unknown control.
    QVariant Shown(const QString& Control) const;
    // The value the store holds for the control's setting (of the control's type), none when missing.
    std::optional<QVariant> Stored(const QString& Control) const;
    // The value the reset button puts into the control; none for a control it leaves alone.
    std::optional<QVariant> ResetValue(const QString& Control) const;

    // The language list: the stored Language and LanguagePrLCID, and the ID (7 German, 9 English, or a
    // language file's) the list shows at opening.
    std::optional<QString> StoredLanguage() const { return storedLanguage_; }
    std::optional<int> StoredLanguageID() const { return storedLanguageId_; }

    // The values OK writes for the controls' current values (by control name) and
    // the language ID the list shows, in the order they are written.
    std::vector<std::pair<QString, TRegValue>> ValuesToWrite(const QHash<QString, QVariant>& Current, int LanguageID) const;
    // Writes them in one change; false when the store could not be written.
    bool Write(const QHash<QString, QVariant>& Current, int LanguageID) const;
    // ffdshow's own switches (\Software\GNU\ffdshow, mpg2 and h264): each only where it exists, and only
    // when the box says otherwise than the value (a ticked box turns 0 into 1, an unticked one any other
    // value into 0).
    static void WriteFfdshowSwitches(bool Mpeg2, bool H264);

private:
    TSettingsFormContext context_;
    QHash<QString, QVariant> shown_;
    QHash<QString, QVariant> stored_;
    std::optional<QString> storedLanguage_;
    std::optional<int> storedLanguageId_;
};
