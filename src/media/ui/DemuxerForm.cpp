/*
 * Lets the user edit a model for demuxing or remuxing: one tab picks streams and a folder, the
 * others each stand for an output container with a row per stream panel. The constructor builds
 * the pages, ShowModel copies the model into the widgets, and ReadBack copies values back before
 * OK is judged. Switches, languages and track titles reach the model at once, while check marks,
 * paths and default streams wait for ReadBack. The rows keep pointers to the model's panels, so
 * the model must outlive the form and its panels must not move in memory meanwhile.
 */
#include "media/ui/DemuxerForm.h"

#include "shell/EngineHost.h"
#include "shell/FileDialogFilter.h"
#include "shell/ui/DialogLook.h"
#include "shell/ui/FieldEnterFilter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int TitleEditLength = 32;

// Indexed by the page constants, which are also the tab positions.
const char* const PageCaptions[DemuxerPageCount] = {"Demux", "Remux: TS", "Remux: M2TS", "Remux: MKV", "Remux: MP4"};
// The demux page has an empty filter because it asks for a folder, not a file.
const char* const PageFilters[DemuxerPageCount] = {"", "Transportstream (*.ts)|*.ts", "Transportstream (*.m2ts)|*.m2ts",
                                                   "Matroska (*.mkv)|*.mkv", "MPEG 4 (*.mp4)|*.mp4"};

} // namespace

TDemuxerForm::TDemuxerForm(TDemuxerDialogModel& Model, TEngineHost& Host, bool English,
                           std::function<QString(const QString&)> Translate, QWidget* parent)
    : QDialog(parent), model_(Model), host_(Host), english_(English), translate_(std::move(Translate))
{
    setObjectName(QStringLiteral("DemuxerForm"));
    TDialogLook::Apply(*this);
    const QString caption = Model.Remux ? QStringLiteral("Transport Stream Remuxer") : QStringLiteral("Transport Stream Demuxer");
    // Here the English caption is itself the translation key, unlike in Text, which looks up the
    // German one.
    setWindowTitle(english_ || !translate_ ? caption : translate_(caption));
    auto* layout = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("sPageControl1"));
    // Every page's caption in view: the dialog is as wide as its tabs.
    pages_->setUsesScrollButtons(false);
    pages_->addTab(BuildDemuxPage(), QString::fromLatin1(PageCaptions[dpDemux]));
    // Tabs are added by page number, since a tab's index serves as the model's page and as the
    // index into pageWidgets_. Pages that do not apply are hidden later and not left out, or the
    // numbers would shift.
    for (int page = dpTS; page < DemuxerPageCount; ++page)
        pages_->addTab(BuildRemuxPage(page), QString::fromLatin1(PageCaptions[page]));
    layout->addWidget(pages_);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("sBitBtn1"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("sBitBtn2"));
    cancel->setText(Text("Cancel", "Abbrechen"));
    // Goes through the checks in OkButtonClick; connected straight to accept, the dialog would
    // close with values that were neither read nor checked.
    connect(ok, &QPushButton::clicked, this, [this] { OkButtonClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Connected only once the tabs exist: the first addTab already makes a page current, and the
    // signal would overwrite the model's ActivePage before ShowModel has read it.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int Index) { model_.ActivePage = Index; });
    fieldEnter_ = new TFieldEnterFilter(this);
    // Covers the fields that exist by now; EditTrackName hands its own edit to the filter later.
    fieldEnter_->WatchFields(*this);
    ShowModel();
}

TDemuxerForm::~TDemuxerForm() = default;

// The literals are read as UTF-8 because the German ones contain umlauts. German is the lookup
// key, and without a translation function the English text is shown.
QString TDemuxerForm::Text(const char* English, const char* German) const
{
    return english_ || !translate_ ? QString::fromUtf8(English) : translate_(QString::fromUtf8(German));
}

// ---- Building -------------------------------------------------------------------------------------------------

QWidget* TDemuxerForm::BuildDemuxPage()
{
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("sTabSheet1"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(Text("Select streams to demux", "Wähle zu demuxende Streams aus"), page));
    // Stays empty here: ShowModel fills it in the order of the model's CheckList, and ReadBack
    // pairs the two by row.
    streamList_ = new QListWidget(page);
    streamList_->setObjectName(QStringLiteral("sCheckListBox1"));
    layout->addWidget(streamList_);
    layout->addWidget(new QLabel(Text("Destination folder", "Ziel-Verzeichnis"), page));
    auto* row = new QHBoxLayout;
    folderEdit_ = new QLineEdit(page);
    folderEdit_->setObjectName(QStringLiteral("sDirectoryEdit1"));
    auto* browse = new QToolButton(page);
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] { SelectFolder(); });
    row->addWidget(folderEdit_);
    row->addWidget(browse);
    layout->addLayout(row);
    pageWidgets_[dpDemux].Page = page;
    return page;
}

QWidget* TDemuxerForm::BuildRemuxPage(int Page)
{
    auto* page = new QWidget(this);
    // Tab sheets are numbered one ahead of the page, file edits like the page: page 1 has
    // sTabSheet2 and sFilenameEdit1.
    page->setObjectName(QStringLiteral("sTabSheet%1").arg(Page + 1));
    TPageWidgets& w = pageWidgets_[Page];
    w.Page = page;
    auto* layout = new QVBoxLayout(page);
    // The page is built even without the muxer, so that it keeps its number and its edit;
    // ShowModel then disables it.
    if (Page == dpMP4 && !model_.Mp4Available) {
        auto* notice = new QLabel(QStringLiteral("The MP4 muxer is not available in this version."), page);
        notice->setObjectName(QStringLiteral("Mp4NotAvailableLabel"));
        layout->addWidget(notice);
    }
    layout->addWidget(new QLabel(Text("Select streams to remux", "Wähle zu remuxende Streams aus"), page));
    auto* streams = new QGridLayout;
    TDemuxerRemuxPage& p = model_.Pages[Page];
    // Video comes first, then audio and, on the MKV page alone, text streams; the rows and the
    // Panels list share this order.
    AddPanel(w, Page, p.Video, page, streams);
    for (TDemuxerPanel& a : p.Audio)
        AddPanel(w, Page, a, page, streams);
    if (Page == dpMKV)
        for (TDemuxerPanel& t : p.Text)
            AddPanel(w, Page, t, page, streams);
    layout->addLayout(streams);
    // These widgets exist once, on the MKV page. ShowModel and ReadBack use them without a null
    // test, which holds because the page is built even when its tab is hidden.
    if (Page == dpMKV) {
        auto* defaults = new QGridLayout;
        defaults->addWidget(new QLabel(QStringLiteral("Default audio stream"), page), 0, 0);
        defaultAudio_ = new QComboBox(page);
        defaultAudio_->setObjectName(QStringLiteral("sComboBox1"));
        defaults->addWidget(defaultAudio_, 0, 1);
        defaults->addWidget(new QLabel(QStringLiteral("Default text stream"), page), 1, 0);
        defaultText_ = new QComboBox(page);
        defaultText_->setObjectName(QStringLiteral("sComboBox2"));
        defaults->addWidget(defaultText_, 1, 1);
        addSrtButton_ = new QPushButton(QStringLiteral("SRT"), page);
        addSrtButton_->setObjectName(QStringLiteral("sSpeedButton1"));
        addSrtButton_->setToolTip(Text("Add SRT external subtitle files", "Hinzufügen von externen SRT-Untertiteldateien"));
        connect(addSrtButton_, &QPushButton::clicked, this, [this] {
            AddSrtFiles(QFileDialog::getOpenFileNames(this, QString(), QString(), QStringLiteral("SRT Subtitles(*.srt)")));
        });
        defaults->addWidget(addSrtButton_, 1, 2);
        layout->addLayout(defaults);
    }
    layout->addStretch();
    layout->addWidget(new QLabel(Text("Destination file", "Zieldatei"), page));
    auto* row = new QHBoxLayout;
    w.FileName = new QLineEdit(page);
    w.FileName->setObjectName(QStringLiteral("sFilenameEdit%1").arg(Page));
    // Room for a whole path of a recording's folder.
    w.FileName->setMinimumWidth(w.FileName->fontMetrics().averageCharWidth() * 64);
    auto* browse = new QToolButton(page);
    browse->setText(QStringLiteral("..."));
    // Page is captured by value, as the parameter is gone by the time of the click.
    connect(browse, &QToolButton::clicked, this, [this, Page] { SelectFile(Page); });
    row->addWidget(w.FileName);
    row->addWidget(browse);
    layout->addLayout(row);
    return page;
}

void TDemuxerForm::AddPanel(TPageWidgets& Widgets, int Page, TDemuxerPanel& Panel, QWidget* Parent, QLayout* Layout)
{
    // The caller has to pass a QGridLayout; the cast is not checked.
    auto* grid = static_cast<QGridLayout*>(Layout);
    // Qt counts one row even in an empty grid, so the first panel lands in row 1 and the next in
    // row 2.
    const int row = grid->rowCount();
    TPanelWidgets w;
    w.Panel = &Panel;
    w.Frame = new QWidget(Parent);
    auto* line = new QHBoxLayout(w.Frame);
    line->setContentsMargins(0, 0, 0, 0);
    w.Title = new QLabel(w.Frame);
    w.Title->setMinimumWidth(180);
    w.Pid = new QLabel(w.Frame);
    w.Language = new QLineEdit(w.Frame);
    // Limits typed and set text alike, whereas the validator below holds for typing only.
    w.Language->setMaxLength(3);
    w.Language->setFixedWidth(48);
    w.Language->setPlaceholderText(Text("Language", "Sprache"));
    // Only three letters can go into the muxers' files.
    w.Language->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Za-z]{0,3}")), w.Language));
    w.Switch = new QToolButton(w.Frame);
    w.Switch->setObjectName(QStringLiteral("SwitchButton%1").arg(Widgets.Panels.size()));
    w.Switch->setCheckable(true);
    line->addWidget(w.Title, 1);
    line->addWidget(w.Pid);
    line->addWidget(w.Language);
    line->addWidget(w.Switch);
    grid->addWidget(w.Frame, row, 0);
    // The handlers keep the address of the model's panel and not of w, which is local and gets
    // copied into Panels at the end.
    TDemuxerPanel* panel = &Panel;
    // setChecked in ShowPanel does not send clicked, so showing a panel does not switch it again.
    // The tag is read at the click, not now.
    connect(w.Switch, &QToolButton::clicked, this, [this, Page, panel] { SwitchStream(Page, panel->Tag); });
    // textEdited, unlike textChanged, is silent when ShowPanel sets the text.
    connect(w.Language, &QLineEdit::textEdited, this, [panel](const QString& Text) { panel->Language = Text; });
    // Lets eventFilter see clicks on the title, which open the track name edit; titles on other
    // pages are not watched.
    if (Page == dpMKV)
        w.Title->installEventFilter(this);
    Widgets.Panels.push_back(w);
}

// ---- Model and widgets ------------------------------------------------------------------------------------------

void TDemuxerForm::ShowPanel(const TPanelWidgets& Widgets)
{
    const TDemuxerPanel& p = *Widgets.Panel;
    Widgets.Frame->setVisible(p.Visible);
    Widgets.Title->setText(p.Title);
    Widgets.Pid->setText(p.PidText());
    Widgets.Language->setText(p.Language);
    // The video's language is not the person's to choose.
    Widgets.Language->setVisible(!p.IsVideo());
    // A checkable button flips itself when clicked; setting it from the model afterwards keeps the
    // two in step even if the model's state did not change.
    Widgets.Switch->setChecked(p.On());
    Widgets.Switch->setText(p.On() ? QStringLiteral("on") : QStringLiteral("off"));
    Widgets.Switch->setProperty("imageIndex", p.ImageIndex);
}

void TDemuxerForm::ShowModel()
{
    // Hiding the current tab moves the current page on: the wanted one is taken first.
    const int wanted = model_.ActivePage;
    // With page 3 wanted and page 0 current, hiding page 0 can move the tabs to page 1, and the
    // signal then writes 1 into ActivePage.
    for (int page = 0; page < DemuxerPageCount; ++page)
        pages_->setTabVisible(page, model_.IsPageVisible(page));
    streamList_->clear();
    for (const TDemuxerCheckItem& item : model_.CheckList) {
        auto* row = new QListWidgetItem(item.Text, streamList_);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(item.Checked ? Qt::Checked : Qt::Unchecked);
    }
    folderEdit_->setText(model_.DestinationFolder);
    // Starts at dpTS because the demux page has no FileName edit.
    for (int page = dpTS; page < DemuxerPageCount; ++page) {
        TPageWidgets& w = pageWidgets_[page];
        w.FileName->setText(model_.Pages[page].FileName);
        for (const TPanelWidgets& panel : w.Panels)
            ShowPanel(panel);
        w.Page->setEnabled(page != dpMP4 || model_.Mp4Available);
    }
    defaultAudio_->clear();
    defaultAudio_->addItems(model_.DefaultAudioList);
    // Set after the items, since clearing and refilling the list change the index themselves.
    defaultAudio_->setCurrentIndex(model_.DefaultAudioIndex);
    defaultText_->clear();
    defaultText_->addItems(model_.DefaultTextList);
    defaultText_->setCurrentIndex(model_.DefaultTextIndex);
    // If the wanted page is hidden, the page Qt has moved to stays current.
    if (model_.IsPageVisible(wanted))
        pages_->setCurrentIndex(wanted);
    // Taken from the widget once more, since no signal comes when the current index did not
    // change.
    model_.ActivePage = pages_->currentIndex();
}

void TDemuxerForm::ReadBack()
{
    // Nothing typed is lost: the track name reaches the model with each change of its text.
    CloseTitleEdit();
    model_.ActivePage = pages_->currentIndex();
    // Stops at the shorter of list and model, so neither is read past its end.
    for (int i = 0; i < streamList_->count() && i < int(model_.CheckList.size()); ++i)
        model_.CheckList[static_cast<size_t>(i)].Checked = streamList_->item(i)->checkState() == Qt::Checked;
    model_.DestinationFolder = folderEdit_->text();
    for (int page = dpTS; page < DemuxerPageCount; ++page)
        model_.Pages[page].FileName = pageWidgets_[page].FileName->text();
    model_.DefaultAudioIndex = defaultAudio_->currentIndex();
    model_.DefaultTextIndex = defaultText_->currentIndex();
}

// ---- Operations -------------------------------------------------------------------------------------------------

void TDemuxerForm::OkButtonClick()
{
    // CheckOk judges the model, so the widgets have to be read first. The model keeps these values
    // even if the dialog then stays open.
    ReadBack();
    // Only Accept and a confirmed overwrite leave by break and reach accept below; a refusal shows
    // its reason and returns with the dialog still open.
    switch (model_.CheckOk()) {
    case TDemuxerOkCheck::Accept: break;
    case TDemuxerOkCheck::AskOverwrite:
        if (host_.StyledMessageDlg(Text("File already exists!\rDo you want to overwrite?",
                                        "Eine Datei mit diesem Namen ist bereits vorhanden!\rDatei überschreiben?"),
                                   false) != TModalResult::mrYes)
            return;
        break;
    case TDemuxerOkCheck::RefuseSource:
        host_.StyledMessageDlg(QStringLiteral("The output file is the source file: ") + model_.ActiveFileName(), true);
        return;
    case TDemuxerOkCheck::RefuseNoFile:
        host_.StyledMessageDlg(QStringLiteral("No destination file given"), true);
        return;
    case TDemuxerOkCheck::RefuseNoFolder:
        host_.StyledMessageDlg(QStringLiteral("Destination folder not found: ") + model_.DestinationFolder, true);
        return;
    case TDemuxerOkCheck::RefuseNotAvailable:
        host_.StyledMessageDlg(QStringLiteral("The MP4 muxer is not available in this version."), true);
        return;
    }
    accept();
}

void TDemuxerForm::SwitchStream(int Page, int Tag)
{
    TDemuxerPanel* panel = model_.FindPanel(Page, Tag);
    if (panel)
        panel->Switch();
    // The clicked button has already flipped itself. If no panel was found, nothing was switched,
    // and the rows with this tag are shown again to put the button back.
    for (const TPanelWidgets& w : pageWidgets_[Page].Panels)
        if (w.Panel == panel || (panel == nullptr && w.Panel->Tag == Tag))
            ShowPanel(w);
}

void TDemuxerForm::EditTrackName(int Tag)
{
    // Keeps it to one edit at a time.
    CloseTitleEdit();
    for (const TPanelWidgets& w : pageWidgets_[dpMKV].Panels) {
        // Hidden panels are passed over, so the edit opens on a row that is on screen.
        if (!w.Panel->Visible || w.Panel->Tag != Tag)
            continue;
        // Has the same parent as the label, so the label's geometry fits unchanged; the edit lies
        // on top and is not part of the layout.
        titleEdit_ = new QLineEdit(w.Title->parentWidget());
        titleEdit_->setObjectName(QStringLiteral("TitleEdit"));
        titleEdit_->setMaxLength(TitleEditLength);
        titleEdit_->setAlignment(Qt::AlignCenter);
        // Set before the signal is connected: a title of 40 letters is cut to 32 in the edit, but
        // the model keeps all 40 until the text is changed.
        titleEdit_->setText(w.Title->text());
        titleEdit_->setGeometry(w.Title->geometry());
        TDemuxerPanel* panel = w.Panel;
        QLabel* title = w.Title;
        connect(titleEdit_, &QLineEdit::textChanged, this, [panel, title](const QString& Text) {
            panel->Title = Text;
            title->setText(Text);
        });
        // Sent for Enter as well as for loss of focus, so clicking elsewhere also closes the edit.
        connect(titleEdit_, &QLineEdit::editingFinished, this, [this] { CloseTitleEdit(); });
        fieldEnter_->Watch(titleEdit_);
        // A child added to a window already on screen stays hidden until it is shown, and it needs
        // to be visible to take the focus.
        titleEdit_->show();
        titleEdit_->setFocus();
        return;
    }
}

void TDemuxerForm::CloseTitleEdit()
{
    if (!titleEdit_)
        return;
    QLineEdit* edit = titleEdit_;
    // Cleared before hiding: losing the focus can send editingFinished and enter this method
    // again, and that second call must find null and return.
    titleEdit_ = nullptr;
    edit->hide();
    // Freed from the event loop: the edit may be inside its own signal.
    QTimer::singleShot(0, edit, [edit] { edit->deleteLater(); });
}

void TDemuxerForm::AddSrtFiles(const QStringList& FileNames)
{
    // Stops at the first file without room: with two places left and three files chosen, two are
    // added and one message appears. The empty list of a cancelled dialog adds nothing.
    for (const QString& name : FileNames)
        if (!model_.AddSrtFile(name)) {
            host_.StyledMessageDlg(QStringLiteral("No room for further subtitle files"), true);
            break;
        }
    // clear drops the choice, so its position is saved and put back. That keeps the same stream
    // selected as long as new entries follow the old ones.
    const int current = defaultText_->currentIndex();
    defaultText_->clear();
    defaultText_->addItems(model_.DefaultTextList);
    defaultText_->setCurrentIndex(current);
    // All rows are refreshed, since an added file can change which panels are visible. Languages
    // typed so far survive because they are in the model already.
    for (const TPanelWidgets& w : pageWidgets_[dpMKV].Panels)
        ShowPanel(w);
}

bool TDemuxerForm::eventFilter(QObject* Watched, QEvent* Event)
{
    // Any mouse button on a watched title starts the edit, and the event is consumed; everything
    // else goes on to QDialog.
    if (Event->type() == QEvent::MouseButtonPress)
        for (const TPanelWidgets& w : pageWidgets_[dpMKV].Panels)
            if (w.Title == Watched) {
                EditTrackName(w.Panel->Tag);
                return true;
            }
    return QDialog::eventFilter(Watched, Event);
}

void TDemuxerForm::SelectFile(int Page)
{
    // Does not ask about an existing file because OkButtonClick does, for whatever name is in the
    // edit by then, typed or chosen.
    const QString name = QFileDialog::getSaveFileName(this, QString(), pageWidgets_[Page].FileName->text(),
                                                      TFileDialogFilter::ToQt(QString::fromLatin1(PageFilters[Page])), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
    // An empty name means the dialog was cancelled, and the old path stays.
    if (!name.isEmpty())
        pageWidgets_[Page].FileName->setText(name);
}

void TDemuxerForm::SelectFolder()
{
    // The folder goes only into the edit; the model receives it in ReadBack.
    const QString folder = QFileDialog::getExistingDirectory(this, QString(), folderEdit_->text());
    if (!folder.isEmpty())
        folderEdit_->setText(folder);
}
