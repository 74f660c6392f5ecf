#pragma once

#include "media/GstPluginFolder.h"
#include "shell/EngineHost.h"

#include <QDialog>
#include <QString>

#include <functional>

class QMenu;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;
class TDirectShowInfo;
class TFilterChoice;
class TLanguageChoice;
class QPushButton;

// The "DirectShow Filter Informations" dialog: every installed element of the inventory as a tree (the
// ones the preview knows marked), registering a plugin file, unregistering one of the user's plugins and,
// for an element whose file is gone, removing the registry cache.
class TDSFilterForm : public QDialog {
public:
    TDSFilterForm(TDirectShowInfo& Inventory, TFilterChoice& Choice, QWidget* parent = nullptr);

    // One root per element with its five lines, sorted at all levels, all collapsed.
    void FillFilterTree();
    // The captions, menu items and messages in the language of the setting Language.
    void Localise(TLanguageChoice& Language);

    QTreeWidget* DShowFilters() const { return tree_; }
    QMenu* PopupMenu1() const { return menu_; }
    QAction* UnregisterFilter1() const { return unregister_; }
    QAction* RemoveFilterRuteforce1() const { return bruteForce_; }

    // Enables the menu items for the selected element.
    void PopupMenu1Popup();
    void UnregisterFilter1Click();
    void RemoveFilterRuteforce1Click();
    void sBitBtn2Click();  // Register

    // The dialog's questions and messages, and the choice of a plugin file; replaceable (tests answer them).
    std::function<TModalResult(const QString& Text, bool IsError)> MessageDlg;
    std::function<QString()> ChooseFilterFile;
    TGstPluginFolder Plugins;

private:
    struct TTexts {
        QString RestartNotice = QStringLiteral("Restart program to see the new filter");
        QString RightsMessage = QStringLiteral("Insufficient priviliges!");
        QString RightsHint = QStringLiteral("Start the program as your own user, not as root");
        QString RemovePrefix = QStringLiteral("Remove filter");
        QString RegisterPrefix = QStringLiteral("Register filter");
        QString FilterWord = QStringLiteral("Filter");
        QString RemovedWord = QStringLiteral("removed");
        QString OpenDialogTitle = QStringLiteral("Register DirectShow Filter");
    };
    // The root of the selected line, with the index of its element; null when nothing is selected.
    QTreeWidgetItem* SelectedRoot(int* Index) const;
    // As root nothing is changed: the rights message tells why.
    bool RefusedAsRoot();
    void StyleRoot(QTreeWidgetItem* Root, bool FileExists, bool Known);

    TDirectShowInfo& inventory_;
    TFilterChoice& choice_;
    QTreeWidget* tree_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* unregister_ = nullptr;
    QAction* bruteForce_ = nullptr;
    QPushButton* okButton_ = nullptr;
    QPushButton* registerButton_ = nullptr;
    TTexts texts_;
};

// Creates, fills, localises and shows the dialog modally (the preferences' "DirectShow Filter Info").
void ShowDSFilterInfo(QWidget* Parent, TDirectShowInfo& Inventory, TFilterChoice& Choice, TLanguageChoice& Language);
