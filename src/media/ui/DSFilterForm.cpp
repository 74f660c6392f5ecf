/*
 * Lists the GStreamer elements of an inventory in a tree and lets the user register a plugin file,
 * unregister one or remove the registry cache. Each line stores its element's index in the
 * inventory, the link back to the data, so the inventory must not change while the tree is shown.
 * PopupMenu1Popup enables what the selected line allows; the click handlers then check again,
 * refuse to work as root, ask for confirmation and leave the work to Plugins. Questions and the
 * file choice go through two replaceable functions set in the constructor.
 */
#include "media/ui/DSFilterForm.h"

#include "media/DirectShowInfo.h"
#include "media/FilterChoice.h"
#include "platform/FailureText.h"
#include "shell/LanguageChoice.h"
#include "shell/ui/StyledMessageBox.h"
#include "toolkit/HexText.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int EntryRole = Qt::UserRole;       // index of the element in the inventory
constexpr int ImageIndexRole = Qt::UserRole + 1;  // 1: known to the preview

const QColor KnownColour(0x00, 0x80, 0x00);
const QColor MissingColour(0xC0, 0xC0, 0xC0);

} // namespace

TDSFilterForm::TDSFilterForm(TDirectShowInfo& Inventory, TFilterChoice& Choice, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), inventory_(Inventory), choice_(Choice)
{
    setObjectName(QStringLiteral("DSFilterForm"));
    setWindowTitle(QStringLiteral("GStreamer Element Informations"));
    resize(520, 560);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("DShowFilters"));
    tree_->setHeaderHidden(true);
    // White under any look: its lines and arrows in black, not in the light text of a dark look.
    tree_->setStyleSheet(QStringLiteral("QTreeWidget { background: white; color: black; }"));
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Makes a right click arrive as customContextMenuRequested, which is answered below.
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(tree_, 1);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("PopupMenu1"));
    unregister_ = menu_->addAction(QStringLiteral("Unregister Filter"));
    unregister_->setObjectName(QStringLiteral("UnregisterFilter1"));
    bruteForce_ = menu_->addAction(QStringLiteral("Remove Filter (brute force)"));
    bruteForce_->setObjectName(QStringLiteral("RemoveFilterRuteforce1"));
    connect(unregister_, &QAction::triggered, this, [this] { UnregisterFilter1Click(); });
    connect(bruteForce_, &QAction::triggered, this, [this] { RemoveFilterRuteforce1Click(); });
    // aboutToShow is sent before the menu is drawn, so its items appear in the right state.
    connect(menu_, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    // The position arrives in the coordinates of the viewport, not of the tree, and is mapped from
    // there.
    connect(tree_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { menu_->popup(tree_->viewport()->mapToGlobal(at)); });

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("sPanel1"));
    auto* buttons = new QHBoxLayout(bottom);
    registerButton_ = new QPushButton(QStringLiteral("Register"), bottom);
    registerButton_->setObjectName(QStringLiteral("sBitBtn2"));
    okButton_ = new QPushButton(QStringLiteral("OK"), bottom);
    okButton_->setObjectName(QStringLiteral("sBitBtn1"));
    okButton_->setDefault(true);
    buttons->addWidget(registerButton_);
    buttons->addStretch(1);
    buttons->addWidget(okButton_);
    layout->addWidget(bottom);
    connect(okButton_, &QPushButton::clicked, this, [this] { done(1); });
    connect(registerButton_, &QPushButton::clicked, this, [this] { sBitBtn2Click(); });

    // With IsError false the handlers compare the answer with mrYes; with true they ignore it.
    MessageDlg = [this](const QString& Text, bool IsError) {
        return TStyledMessageBox::Show(this, Text, IsError ? TMessageKind::Error : TMessageKind::Question);
    };
    // The title is read from texts_ when the file dialog opens, so a later Localise still takes
    // effect.
    ChooseFilterFile = [this] {
        return QFileDialog::getOpenFileName(this, texts_.OpenDialogTitle, QString(), QStringLiteral("GStreamer plugin (*.so)"));
    };
}

void TDSFilterForm::FillFilterTree()
{
    // Repainting is held back until the tree is complete and sorted.
    tree_->setUpdatesEnabled(false);
    tree_->clear();
    const std::vector<TDxFilterInfo>& filters = inventory_.Filters();
    const QIcon knownIcon = style()->standardIcon(QStyle::SP_DialogApplyButton);
    const QIcon otherIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (size_t i = 0; i < filters.size(); ++i) {
        const TDxFilterInfo& f = filters[i];
        // Elements without a name get no line, and sorting moves the rest, so a row number says
        // nothing about the inventory: for the names B, empty and A the rows end up holding the
        // entries 2 and 0. That is why the index is stored in the item.
        if (f.FriendlyName.isEmpty())
            continue;
        const bool known = choice_.IsKnownFilter(f.FriendlyName);
        auto* root = new QTreeWidgetItem(tree_, {f.FriendlyName});
        root->setData(0, EntryRole, static_cast<int>(i));
        root->setData(0, ImageIndexRole, known ? 1 : 0);
        root->setIcon(0, known ? knownIcon : otherIcon);
        // The file name has to be the first line, because StyleRoot colours child 0.
        const QStringList lines = {
            QStringLiteral("Filename: ") + f.FileName,
            QStringLiteral("File version: ") + f.FileVersion,
            QStringLiteral("Plugin: ") + f.CLSID,
            QStringLiteral("Merit: ") + QString::fromStdString(HexText(f.Merit, 8)),
            QStringLiteral("Package: ") + f.Package,
        };
        for (const QString& line : lines) {
            auto* child = new QTreeWidgetItem(root, {line});
            child->setData(0, EntryRole, static_cast<int>(i));
        }
        // Must come before the sort below, which also orders the lines: "File version: " goes
        // ahead of "Filename: " because a space sorts before n, and child 0 would then be the
        // wrong line.
        StyleRoot(root, f.FileExists, known);
    }
    tree_->sortItems(0, Qt::AscendingOrder);
    tree_->collapseAll();
    tree_->setUpdatesEnabled(true);
}

// Every root is bold. With the file present, a known element is green and underlined and another
// one black; with the file gone it is grey without underline, and only the icon still tells
// whether the preview knows it.
void TDSFilterForm::StyleRoot(QTreeWidgetItem* Root, bool FileExists, bool Known)
{
    QFont font = Root->font(0);
    font.setBold(true);
    if (FileExists) {
        font.setUnderline(Known);
        Root->setForeground(0, Known ? KnownColour : QColor(Qt::black));
    } else {
        Root->setForeground(0, MissingColour);
        // The "Filename: " line of an element whose file is gone (the lines are not sorted yet).
        Root->child(0)->setForeground(0, QColor(Qt::red));
    }
    Root->setFont(0, font);
}

void TDSFilterForm::Localise(TLanguageChoice& Language)
{
    // Only the code ENG takes the English texts as they stand; for any other language the German
    // text is the key for Translate.
    const bool english = Language.Language() == QLatin1String("ENG");
    const auto t = [&](const char* German, const char* English) {
        return english ? QString::fromUtf8(English) : Language.Translate(QString::fromUtf8(German));
    };
    unregister_->setText(t("Entferne Filter-Registrierung", "Unregister Filter"));
    bruteForce_->setText(t("Entferne Filter (Brute Force)", "Remove Filter (brute force)"));
    // texts_ holds English defaults, so the handlers also work before this has run. They read it
    // at each message, so a second call switches the language.
    texts_.OpenDialogTitle = t("Registriere DirectShow-Filter", "Register DirectShow Filter");
    texts_.RestartNotice = t("Starten sie das Programm neu um den neuen Filter zu sehen", "Restart program to see the new filter");
    texts_.RightsMessage = t("Nicht ausreichende Rechte!", "Insufficient priviliges!");
    // The rights needed are the user's own: the plugin folders and the registry cache are the user's.
    texts_.RightsHint = t("Starten sie das Programm als eigener Benutzer, nicht als root",
                          "Start the program as your own user, not as root");
    texts_.RemovePrefix = t("Entferne Filter", "Remove filter");
    texts_.RegisterPrefix = t("Registriere Filter", "Register filter");
    texts_.FilterWord = t("Filter", "Filter");
    texts_.RemovedWord = t("entfernt", "removed");
    setWindowTitle(t("GStreamer-Elementinformationen", "GStreamer Element Informations"));
}

// Works for any selected line: from "Merit: " it climbs to the root above. Index is written only
// on success, so callers must test the returned pointer before using it.
QTreeWidgetItem* TDSFilterForm::SelectedRoot(int* Index) const
{
    QTreeWidgetItem* item = tree_->currentItem();
    // In Qt the current line need not be a selected one; without a selection there is nothing to
    // act on.
    if (!item || !item->isSelected())
        return nullptr;
    while (item->parent())
        item = item->parent();
    bool ok = false;
    const int index = item->data(0, EntryRole).toInt(&ok);
    // Protects the callers, which index Filters without a check of their own: a number outside the
    // inventory counts as no selection.
    if (!ok || index < 0 || index >= inventory_.Count())
        return nullptr;
    *Index = index;
    return item;
}

// Shows the message itself, so a caller just returns when this gives true.
bool TDSFilterForm::RefusedAsRoot()
{
    if (!Plugins.AsRoot())
        return false;
    MessageDlg(texts_.RightsMessage + QLatin1Char('\r') + texts_.RightsHint, true);
    return true;
}

void TDSFilterForm::PopupMenu1Popup()
{
    int index = -1;
    if (!SelectedRoot(&index)) {
        unregister_->setEnabled(false);
        bruteForce_->setEnabled(false);
        return;
    }
    const TDxFilterInfo& f = inventory_.Filters()[static_cast<size_t>(index)];
    // Only the user's own plugins can be unregistered; the system's belong to its packages.
    unregister_->setEnabled(f.FileExists && TGstPluginFolder::InUserPluginFolder(f.FileName));
    // The two items exclude each other: a file that exists can at most be unregistered, a missing
    // one leaves only the cache removal. For an existing plugin outside the user's folder both are
    // off.
    bruteForce_->setEnabled(!f.FileExists);
}

void TDSFilterForm::UnregisterFilter1Click()
{
    int index = -1;
    QTreeWidgetItem* root = SelectedRoot(&index);
    if (!root)
        return;
    const TDxFilterInfo f = inventory_.Filters()[static_cast<size_t>(index)];
    // Checked again because the method can also be called without the menu. With the file missing,
    // RefusedAsRoot is not evaluated and no message appears.
    if (!f.FileExists || RefusedAsRoot())
        return;
    if (MessageDlg(texts_.RemovePrefix + QLatin1Char(' ') + root->text(0) + QStringLiteral(" ?"), false) != TModalResult::mrYes)
        return;
    // The tree changes only after the plugin folder has done its part; on failure all lines stay.
    if (!Plugins.UnregisterFilterFile(f.FileName)) {
        MessageDlg(FailureText(Plugins.Failure()), true);
        return;
    }
    // Every element of the plugin file is gone with it.
    for (int i = tree_->topLevelItemCount() - 1; i >= 0; --i) {
        // Runs from the last row upwards because taking a row shifts those after it: counting up,
        // removing row 2 would move row 3 into its place and skip it.
        QTreeWidgetItem* item = tree_->topLevelItem(i);
        // The inventory keeps its entries, so the numbers stored in the remaining roots stay
        // valid.
        const int entry = item->data(0, EntryRole).toInt();
        // takeTopLevelItem hands the item to the caller, and deleting it frees its lines too. The
        // root found above can be among the deleted ones and must not be used after this loop.
        if (inventory_.Filters()[static_cast<size_t>(entry)].FileName == f.FileName)
            delete tree_->takeTopLevelItem(i);
    }
}

void TDSFilterForm::RemoveFilterRuteforce1Click()
{
    int index = -1;
    QTreeWidgetItem* root = SelectedRoot(&index);
    // The opposite condition to unregistering: this is for elements whose file is gone.
    if (!root || inventory_.Filters()[static_cast<size_t>(index)].FileExists)
        return;
    if (RefusedAsRoot())
        return;
    if (MessageDlg(texts_.RemovePrefix + QLatin1Char(' ') + root->text(0) + QStringLiteral(" ?"), false) != TModalResult::mrYes)
        return;
    // The call takes no element: it concerns the cache as a whole. The line itself stays in the
    // tree.
    if (Plugins.RemoveRegistryCache())
        MessageDlg(texts_.FilterWord + QLatin1Char(' ') + root->text(0) + QLatin1Char(' ') + texts_.RemovedWord, true);
}

void TDSFilterForm::sBitBtn2Click()
{
    // Comes before the file dialog, so that nobody picks a file in vain.
    if (RefusedAsRoot())
        return;
    // An unset ChooseFilterFile counts as a cancelled dialog.
    const QString file = ChooseFilterFile ? ChooseFilterFile() : QString();
    if (file.isEmpty())
        return;
    // The question shows only the file's name, while RegisterFilterFile gets the full path.
    if (MessageDlg(texts_.RegisterPrefix + QLatin1Char(' ') + QFileInfo(file).fileName() + QStringLiteral(" ?"), false) !=
        TModalResult::mrYes)
        return;
    if (!Plugins.RegisterFilterFile(file)) {
        MessageDlg(FailureText(Plugins.Failure()), true);
        return;
    }
    // Neither the inventory nor the tree is updated here, hence the notice.
    MessageDlg(texts_.RestartNotice, true);
}

void ShowDSFilterInfo(QWidget* Parent, TDirectShowInfo& Inventory, TFilterChoice& Choice, TLanguageChoice& Language)
{
    // The form lives on the stack until exec returns, so the references it keeps need to last only
    // for this call.
    TDSFilterForm form(Inventory, Choice, Parent);
    form.FillFilterTree();
    form.Localise(Language);
    form.exec();
}
