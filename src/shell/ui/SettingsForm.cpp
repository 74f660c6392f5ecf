#include "shell/ui/SettingsForm.h"

#include "platform/PlayerDebugLog.h"
#include "platform/RegistryHelpers.h"
#include "platform/SystemHelpers.h"
#include "platform/ToolVersionProbe.h"
#include "shell/ui/DialogLook.h"
#include "shell/ui/FilterCombo.h"
#include "shell/ui/LogForm.h"
#include "shell/ui/StyledMessageBox.h"
#include "shell/ui/WidgetTexts.h"
#include "shell/ui/zymDirectoryEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace {

const char* const DtvDecoder = "Microsoft DTV-DVD Video Decoder";
// ffdshow is a Windows package: here the decoders come from the GStreamer plugins.
const char* const FfdshowPage = "https://gstreamer.freedesktop.org/documentation/installing/on-linux.html";

QStringList Items(std::initializer_list<const char*> items)
{
    QStringList list;
    for (const char* item : items)
        list << QString::fromUtf8(item);
    return list;
}

// The two columns of a tab's page.
std::pair<QVBoxLayout*, QVBoxLayout*> TwoColumns(QWidget* page)
{
    auto* columns = new QHBoxLayout(page);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    return {left, right};
}

// A tab's content in a scroll area, so that a small screen still reaches every control.
QWidget* Scrolled(QWidget* content)
{
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(content);
    return area;
}

QPushButton* MakeButton(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoDefault(false);
    return button;
}

QLineEdit* MakeReadOnlyEdit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    return edit;
}

} // namespace

TSettingsForm::TSettingsForm(QWidget* parent)
    : QDialog(parent),
      tsMuxerProbe_(std::make_unique<TToolVersionProbe>()),
      mkvMergeProbe_(std::make_unique<TToolVersionProbe>())
{
    setObjectName(QStringLiteral("SettingsForm"));
    TDialogLook::Apply(*this);
    setWindowTitle(QStringLiteral("Preferences"));
    LanguageStringDB1.SetApplicationVersion(QStringLiteral("1.0"));

    sPageControl1 = new QTabWidget(this);
    sPageControl1->setObjectName(QStringLiteral("sPageControl1"));
    // Every tab in sight: the window is as wide as its tabs need.
    sPageControl1->setUsesScrollButtons(false);
    struct TPage {
        const char* Name;
        const char* Caption;
        QWidget* (TSettingsForm::*Build)();
    };
    const TPage pages[] = {
        {"sTabSheet1", "General", &TSettingsForm::BuildGeneralTab},
        {"sTabSheet9", "Language", &TSettingsForm::BuildLanguageTab},
        {"sTabSheet3", "Correction Behavior", &TSettingsForm::BuildCorrectionTab},
        {"sTabSheet12", "Teletext", &TSettingsForm::BuildTeletextTab},
        {"sTabSheet8", "Dialog Settings", &TSettingsForm::BuildDialogTab},
        {"sTabSheet2", "Preview", &TSettingsForm::BuildPreviewTab},
        {"sTabSheet5", "TS-Format-Converter", &TSettingsForm::BuildConverterTab},
        {"sTabSheet6", "Supported Tools", &TSettingsForm::BuildToolsTab},
    };
    for (const TPage& page : pages) {
        QWidget* content = (this->*page.Build)();
        QWidget* tab = page.Build == &TSettingsForm::BuildToolsTab || page.Build == &TSettingsForm::BuildLanguageTab
                           ? content
                           : Scrolled(content);
        tab->setObjectName(QString::fromLatin1(page.Name));
        sPageControl1->addTab(tab, QString::fromLatin1(page.Caption));
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* ok = MakeButton("sBitBtn1", QStringLiteral("OK"), this);
    ok->setDefault(true);
    QPushButton* cancel = MakeButton("sBitBtn2", QStringLiteral("Cancel"), this);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sPageControl1, 1);
    layout->addLayout(buttons);
    resize(880, 600);

    connect(findChild<QCheckBox*>(QStringLiteral("sCheckBox8")), &QCheckBox::clicked, this, [this] { sCheckBox8Click(); });
    for (const char* name : {"sCheckBox17", "sCheckBox31", "sCheckBox32"})
        connect(findChild<QCheckBox*>(QLatin1String(name)), &QCheckBox::clicked, this, [this] { sCheckBox17Click(); });
    connect(findChild<QCheckBox*>(QStringLiteral("sCheckBox25")), &QCheckBox::clicked, this, [this] { sCheckBox25Click(); });
    connect(findChild<QCheckBox*>(QStringLiteral("sCheckBox35")), &QCheckBox::clicked, this, [this] { sCheckBox35Click(); });
    for (const char* name : {"sCheckBox38", "sCheckBox41"})
        connect(findChild<QCheckBox*>(QLatin1String(name)), &QCheckBox::clicked, this, [this] { sCheckBox38Click(); });
    for (const char* name : {"sComboBox2", "sComboBox3"})
        connect(findChild<QComboBox*>(QLatin1String(name)), &QComboBox::activated, this, [this] { sCheckBox25Click(); });

    // The outside tools are asked once, a second after the window was made.
    ThreadedTimer1 = new QTimer(this);
    ThreadedTimer1->setObjectName(QStringLiteral("ThreadedTimer1"));
    ThreadedTimer1->setSingleShot(true);
    ThreadedTimer1->setInterval(1000);
    connect(ThreadedTimer1, &QTimer::timeout, this, [this] { ThreadedTimer1Timer(); });
    ThreadedTimer1->start();
}

TSettingsForm::~TSettingsForm() = default;

// ---------------------------------------------------------------------------------------------------------
// Building

QCheckBox* TSettingsForm::AddCheck(const char* Name, const QString& Caption)
{
    auto* box = new QCheckBox(Caption, this);
    box->setObjectName(QString::fromLatin1(Name));
    return box;
}

QSpinBox* TSettingsForm::AddSpin(const char* Name)
{
    auto* spin = new QSpinBox(this);
    spin->setObjectName(QString::fromLatin1(Name));
    // Every value the store can hold fits, so that an untouched box never changes its setting.
    spin->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    spin->setMaximumWidth(110);
    return spin;
}

QGroupBox* TSettingsForm::AddRadioGroup(const char* Name, const QString& Caption, const QStringList& ItemTexts,
                                        Qt::Orientation Orientation)
{
    auto* box = new QGroupBox(Caption, this);
    box->setObjectName(QString::fromLatin1(Name));
    QBoxLayout* layout = Orientation == Qt::Vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    auto* group = new QButtonGroup(box);
    for (int i = 0; i < ItemTexts.size(); ++i) {
        auto* radio = new QRadioButton(ItemTexts[i], box);
        radio->setObjectName(QString::fromLatin1(Name) + QLatin1Char('_') + QString::number(i));
        group->addButton(radio, i);
        layout->addWidget(radio);
    }
    if (Orientation == Qt::Horizontal)
        layout->addStretch(1);
    radioGroups_.insert(QString::fromLatin1(Name), group);
    return box;
}

QComboBox* TSettingsForm::AddCombo(const char* Name, const QStringList& ItemTexts)
{
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString::fromLatin1(Name));
    combo->addItems(ItemTexts);
    return combo;
}

QWidget* TSettingsForm::Labelled(const char* Name, const QString& Caption, QWidget* Control, const QString& Unit)
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(Caption, row);
    label->setObjectName(QString::fromLatin1(Name) + QStringLiteral("Label"));
    label->setBuddy(Control);
    layout->addWidget(label);
    layout->addWidget(Control, 1);
    if (!Unit.isEmpty()) {
        // "name|text": the unit label's own name, where it has one.
        const int bar = Unit.indexOf(QLatin1Char('|'));
        auto* unit = new QLabel(bar < 0 ? Unit : Unit.mid(bar + 1), row);
        if (bar > 0)
            unit->setObjectName(Unit.left(bar));
        layout->addWidget(unit);
    }
    return row;
}

QWidget* TSettingsForm::BuildGeneralTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(AddCheck("sCheckBox1", QStringLiteral("Show log window")));
    layout->addWidget(AddCheck("sCheckBox3", QStringLiteral("Checking for updates")));
    layout->addWidget(AddCheck("sCheckBox13", QStringLiteral("Checking for Beta versions too")));
    QCheckBox* sound = AddCheck("sCheckBox5", QStringLiteral("Play Sound"));
    sound->setToolTip(QStringLiteral("Play a sound if the processing is  finished"));
    layout->addWidget(sound);
    layout->addWidget(AddCheck("sCheckBox11", QStringLiteral("Disable form animation")));
    layout->addWidget(AddCheck("sCheckBox12", QStringLiteral("Disable border decoration")));
    sDirectoryEdit1 = new TzymDirectoryEdit(this);
    sDirectoryEdit1->setObjectName(QLatin1String(TSettingsFormModel::TempFolderControl));
    sDirectoryEdit1->SetReadOnly(true);
    layout->addWidget(Labelled("sDirectoryEdit1", QStringLiteral("Temp folder"), sDirectoryEdit1));
    layout->addWidget(AddCheck("sCheckBox16", QStringLiteral("Create repair log file")));
    layout->addWidget(AddCheck("sCheckBox23", QStringLiteral("Remember last used folders")));
    layout->addWidget(Labelled("sSpinEdit2", QStringLiteral("Last file history"), AddSpin("sSpinEdit2"),
                               QStringLiteral("sLabel6|menu entries")));
    layout->addWidget(Labelled("sSpinEdit3", QStringLiteral("Last created history"), AddSpin("sSpinEdit3"),
                               QStringLiteral("sLabel7|menu entries")));
    layout->addWidget(AddCheck("sCheckBox39", QStringLiteral("Additional Data Stream Support (NTFS)")));
    layout->addWidget(AddCheck("sCheckBox40", QStringLiteral("Create recording info file")));
    auto* buttons = new QHBoxLayout;
    QPushButton* backup = MakeButton("sBitBtn7", QStringLiteral("Backup Settings"), page);
    QPushButton* reset = MakeButton("sBitBtn10", QStringLiteral("Reset settings to default"), page);
    connect(backup, &QPushButton::clicked, this, [this] { sBitBtn7Click(); });
    connect(reset, &QPushButton::clicked, this, [this] { sBitBtn10Click(); });
    buttons->addWidget(backup);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);
    return page;
}

QWidget* TSettingsForm::BuildLanguageTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* group = new QGroupBox(QStringLiteral("GUI Language"), page);
    group->setObjectName(QStringLiteral("sGroupBox6"));
    auto* form = new QVBoxLayout(group);
    sComboBox1 = AddCombo(TSettingsFormModel::LanguageControl, {});
    connect(sComboBox1, &QComboBox::activated, this, [this] { sComboBox1Change(); });
    form->addWidget(Labelled("sComboBox1", QStringLiteral("Language"), sComboBox1));
    CreatedText = MakeReadOnlyEdit("CreatedText", group);
    ChangedText = MakeReadOnlyEdit("ChangedText", group);
    form->addWidget(Labelled("CreatedText", QStringLiteral("Created"), CreatedText));
    form->addWidget(Labelled("ChangedText", QStringLiteral("Changed"), ChangedText));
    sMemo1 = new QPlainTextEdit(group);
    sMemo1->setObjectName(QStringLiteral("sMemo1"));
    sMemo1->setReadOnly(true);
    auto* credits = new QLabel(QStringLiteral("Credits"), group);
    credits->setObjectName(QStringLiteral("sMemo1Label"));
    form->addWidget(credits);
    form->addWidget(sMemo1, 1);
    QPushButton* editor = MakeButton("sBitBtn6", QStringLiteral("Language editor"), group);
    editor->setToolTip(QStringLiteral("Edit a language file or create a new one"));
    connect(editor, &QPushButton::clicked, this, [this] { sBitBtn6Click(); });
    form->addWidget(editor, 0, Qt::AlignLeft);
    layout->addWidget(group, 1);
    return page;
}

QWidget* TSettingsForm::BuildCorrectionTab()
{
    auto* page = new QWidget(this);
    auto [left, right] = TwoColumns(page);

    left->addWidget(AddCheck("sCheckBox26", QStringLiteral("Instant sub stream writing at stream start")));
    left->addWidget(AddRadioGroup("sRadioGroup1", QStringLiteral("Timer correction (patch to start with 0)"),
                                  Items({"Ask is needed", "For PCR Wrap without asking", "Patch every time"})));
    left->addWidget(AddCheck("sCheckBox4", QStringLiteral("Search for duplicate packets in PES streams")));
    QCheckBox* noTeletext = AddCheck("sCheckBox6", QStringLiteral("No Teletext"));
    noTeletext->setToolTip(QStringLiteral("Disable teletext streams"));
    left->addWidget(noTeletext);
    QCheckBox* noSubtitles = AddCheck("sCheckBox7", QStringLiteral("No Subtitles"));
    noSubtitles->setToolTip(QStringLiteral("Disable subtitle streams"));
    left->addWidget(noSubtitles);
    left->addWidget(AddCheck("sCheckBox9", QStringLiteral("Prefer cutting before cut out point")));
    auto* h264 = new QGroupBox(QStringLiteral("H264 Special settings"), page);
    h264->setObjectName(QStringLiteral("sGroupBox4"));
    auto* h264Layout = new QVBoxLayout(h264);
    for (const auto& [name, caption] : {std::pair{"sCheckBox8", "Consider I-Frame/ P-Frame for cutting"},
                                        std::pair{"sCheckBox10", "Remove Filler Data (NALU12)"},
                                        std::pair{"sCheckBox30", "Remove disturbing B-Frames"},
                                        std::pair{"sCheckBox37", "Skip B-Frames removing at stream start for 720/50p"}})
        h264Layout->addWidget(AddCheck(name, QString::fromLatin1(caption)));
    left->addWidget(h264);
    left->addWidget(AddCheck("sCheckBox15", QStringLiteral("Force AC3 type consistence")));
    left->addWidget(AddCheck("sCheckBox22", QStringLiteral("No reserved PIDs (non standard)")));
    left->addStretch(1);

    right->addWidget(AddRadioGroup("sRadioGroup3", QStringLiteral("AC3 prefered mode detection"),
                                   Items({"Prefer 5.1", "Commonness"})));
    auto* commercials = new QGroupBox(QStringLiteral("Commercials detection"), page);
    commercials->setObjectName(QStringLiteral("sGroupBox7"));
    (new QVBoxLayout(commercials))->addWidget(Labelled("sSpinEdit4", QStringLiteral("AC3-Scans"), AddSpin("sSpinEdit4")));
    right->addWidget(commercials);
    auto* post = new QGroupBox(QStringLiteral("Output Postprocessing"), page);
    post->setObjectName(QStringLiteral("sGroupBox9"));
    (new QVBoxLayout(post))->addWidget(AddCombo("sComboBox7", Items({"None", "Enigma .ap & .sc creation"})));
    right->addWidget(post);
    auto* pcr = new QGroupBox(QStringLiteral("Enhanced PCR Check"), page);
    pcr->setObjectName(QStringLiteral("sGroupBox10"));
    auto* pcrLayout = new QVBoxLayout(pcr);
    pcrLayout->addWidget(AddCheck("sCheckBox27", QStringLiteral("Enhanced PCR Check active")));
    pcrLayout->addWidget(Labelled("sSpinEdit7", QStringLiteral("Depth"), AddSpin("sSpinEdit7"), QStringLiteral("MBytes")));
    right->addWidget(pcr);
    right->addWidget(AddCheck("sCheckBox17", QStringLiteral("Automatic commercial detection")));
    right->addWidget(AddCheck("sCheckBox31", QStringLiteral("Search for scrambled areas (descrambler failures)")));
    right->addWidget(AddCheck("sCheckBox32", QStringLiteral("Reorder audio in PMT (AC3 first)")));
    right->addWidget(AddCheck("sCheckBox33", QStringLiteral("Insert AC3 5.1 frames, if needed")));
    right->addStretch(1);
    return page;
}

QWidget* TSettingsForm::BuildTeletextTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(AddCheck("sCheckBox38", QStringLiteral("Teletext processing")));
    layout->addWidget(AddCheck("sCheckBox41", QStringLiteral("Teletext analysis")));
    auto* group = new QGroupBox(QStringLiteral("Teletext Subtitles"), page);
    group->setObjectName(QStringLiteral("sGroupBox11"));
    auto* g = new QVBoxLayout(group);
    g->addWidget(AddCheck("sCheckBox34", QStringLiteral("Extract Teletext subtitles (srt format)")));
    g->addWidget(Labelled("sSpinEdit8", QStringLiteral("Time offset"), AddSpin("sSpinEdit8"), QStringLiteral("ms")));
    auto* pages = new QHBoxLayout;
    pages->addWidget(AddCheck("sCheckBox35", QString()));
    sEdit6 = new QLineEdit(group);
    sEdit6->setObjectName(QStringLiteral("sEdit6"));
    pages->addWidget(Labelled("sEdit6", QStringLiteral("Extract subtitles only from this pages"), sEdit6), 1);
    g->addLayout(pages);
    g->addWidget(Labelled("sComboBox8", QStringLiteral("File extension"), AddCombo("sComboBox8", Items({".[123].srt", ".eng.srt"}))));
    g->addWidget(Labelled("sComboBox9", QStringLiteral("Text encoding"), AddCombo("sComboBox9", Items({"Ansi", "UTF8", "Unicode"}))));
    layout->addWidget(group);
    layout->addStretch(1);
    return page;
}

QWidget* TSettingsForm::BuildDialogTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    auto* panel = new QLabel(QStringLiteral("Here you can determine whether during the processing in the event of a problem "
                                            "a selection dialog is displayed or the problem is always treated in the same way."),
                             page);
    panel->setObjectName(QStringLiteral("DialogPanel"));
    panel->setWordWrap(true);
    layout->addWidget(panel);
    struct TGroup {
        const char* Name;
        const char* Caption;
    };
    const TGroup groups[] = {
        {"sRadioGroup2", "Skip scrambled pakets?"},
        {"sRadioGroup4", "Try to detect commercials?"},
        {"sRadioGroup5", "Wrong start PCR detected"},
        {"sRadioGroup6", "Correct PTS timebase?"},
        {"sRadioGroup7", "Correct PCR problem at the end of the stream?"},
        {"sRadioGroup8", "Correct Video_full_range_flag?"},
        {"sRadioGroup9", "Patch video PES length"},
        {"sRadioGroup10", "Correct Stream ID for AC3 streams?"},
        {"sRadioGroup11", "PCR problem detected, virtually cut and restart"},
        {"sRadioGroup12", "Stream starts scrambled. Virtually cut scrambled part and reopen stream?"},
        {"sRadioGroup13", "Scrambled stream areas detected. Try to cut out the scrambled areas?"},
        {"sRadioGroup14", "Additional streams detected not listet in PMT. Add entries?"},
        {"sRadioGroup15", "Open complete multi part recording?"},
    };
    for (const TGroup& group : groups) {
        const bool hide = qstrcmp(group.Name, "sRadioGroup5") == 0;
        layout->addWidget(AddRadioGroup(group.Name, QString::fromLatin1(group.Caption),
                                        hide ? Items({"Show Dialog", "Hide Dialog"}) : Items({"Show Dialog", "Yes", "No"}),
                                        Qt::Horizontal));
    }
    layout->addStretch(1);
    return page;
}

QWidget* TSettingsForm::BuildPreviewTab()
{
    auto* page = new QWidget(this);
    auto [left, right] = TwoColumns(page);

    sEdit1 = MakeReadOnlyEdit("sEdit1", page);
    left->addWidget(Labelled("sEdit1", QStringLiteral("GStreamer version"), sEdit1));
    auto* video = new QGroupBox(QStringLiteral("Default Video Filter"), page);
    video->setObjectName(QStringLiteral("sGroupBox1"));
    auto* videoLayout = new QVBoxLayout(video);
    videoLayout->addWidget(Labelled("sComboBox2", QStringLiteral("MPEG2"), AddCombo("sComboBox2", {})));
    videoLayout->addWidget(Labelled("sComboBox3", QStringLiteral("AVC/H264"), AddCombo("sComboBox3", {})));
    left->addWidget(video);
    for (const auto& [group, caption, combo] :
         {std::tuple{"sGroupBox2", "Default MPEG Splitter", "sComboBox4"}, std::tuple{"sGroupBox3", "Default Audio Filter", "sComboBox5"},
          std::tuple{"sGroupBox5", "Default Video Renderer", "sComboBox6"}}) {
        auto* box = new QGroupBox(QString::fromLatin1(caption), page);
        box->setObjectName(QString::fromLatin1(group));
        (new QVBoxLayout(box))->addWidget(AddCombo(combo, {}));
        left->addWidget(box);
    }
    auto* buttons = new QHBoxLayout;
    QPushButton* log = MakeButton("sBitBtn3", QStringLiteral("Show player log (GStreamer)"), page);
    QPushButton* info = MakeButton("sBitBtn4", QStringLiteral("GStreamer element infos"), page);
    connect(log, &QPushButton::clicked, this, [this] { sBitBtn3Click(); });
    connect(info, &QPushButton::clicked, this, [this] { sBitBtn4Click(); });
    buttons->addWidget(log);
    buttons->addWidget(info);
    left->addLayout(buttons);
    left->addStretch(1);

    right->addWidget(AddCheck("sCheckBox2", QStringLiteral("No Preview")));
    right->addWidget(AddCheck("sCheckBox14", QStringLiteral("No timer locking")));
    right->addWidget(AddCheck("sCheckBox18", QStringLiteral("No cutting point screen shoots")));
    right->addWidget(Labelled("sSpinEdit1", QStringLiteral("Screenshoot Jpg quality"), AddSpin("sSpinEdit1")));
    right->addWidget(AddCheck("sCheckBox25", QStringLiteral("Use fast sample grabbing methode")));
    auto* thumbs = new QGroupBox(QStringLiteral("Thumbnail View"), page);
    thumbs->setObjectName(QStringLiteral("sGroupBox8"));
    auto* thumbsLayout = new QVBoxLayout(thumbs);
    thumbsLayout->addWidget(Labelled("sSpinEdit5", QStringLiteral("Interval"), AddSpin("sSpinEdit5"), QStringLiteral("sLabel10|minutes")));
    thumbsLayout->addWidget(Labelled("sSpinEdit6", QStringLiteral("Size"), AddSpin("sSpinEdit6"), QStringLiteral("sLabel11|pixel")));
    right->addWidget(thumbs);
    right->addWidget(AddCheck("sCheckBox28", QStringLiteral("Frame seeking accuracy fix for ffdshow")));
    right->addWidget(AddCheck("sCheckBox29", QStringLiteral("I-Frame detection")));
    right->addStretch(1);
    return page;
}

QWidget* TSettingsForm::BuildConverterTab()
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(AddCheck("sCheckBox19", QStringLiteral("Export all audio streams for MP4")));
    layout->addStretch(1);
    return page;
}

QWidget* TSettingsForm::BuildToolsTab()
{
    auto* page = new QWidget(this);
    auto* outer = new QVBoxLayout(page);
    auto* tools = new QTabWidget(page);
    tools->setObjectName(QStringLiteral("sPageControl2"));
    outer->addWidget(tools);
    auto addPage = [&](const char* name, const char* caption, const char* label1, const char* label2) {
        auto* tab = new QWidget(tools);
        tab->setObjectName(QString::fromLatin1(name));
        auto* layout = new QVBoxLayout(tab);
        for (const char* label : {label1, label2}) {
            auto* text = new QLabel(tab);
            text->setObjectName(QString::fromLatin1(label));
            text->setWordWrap(true);
            layout->addWidget(text);
        }
        tools->addTab(tab, QString::fromLatin1(caption));
        return layout;
    };
    // There is no plug-in installer on Linux: its buttons stay, disabled, with a hint that says why.
    auto installButton = [&](const char* name, const char* tool, QWidget* parent) {
        QPushButton* button = MakeButton(name, QStringLiteral("Download\n") + QString::fromLatin1(tool), parent);
        button->setEnabled(false);
        return button;
    };

    QVBoxLayout* lav = addPage("sTabSheet13", "LAVFilters", "sLabel17", "sLabel18");
    lav->addWidget(installButton("sBitBtn12", "LAVFilters", page), 0, Qt::AlignLeft);
    sEdit7 = MakeReadOnlyEdit("sEdit7", page);
    lav->addWidget(Labelled("sEdit7", QStringLiteral("Installed Version"), sEdit7));
    ElementList = new QPlainTextEdit(page);
    ElementList->setObjectName(QStringLiteral("ElementList"));
    ElementList->setReadOnly(true);
    auto* elementsLabel = new QLabel(QStringLiteral("GStreamer elements"), page);
    elementsLabel->setObjectName(QStringLiteral("ElementListLabel"));
    lav->addWidget(elementsLabel);
    lav->addWidget(ElementList, 1);

    QVBoxLayout* ts = addPage("sTabSheet4", "tsMuxeR", "sLabel1", "sLabel4");
    sFilenameEdit1 = new QLineEdit(page);
    sFilenameEdit1->setObjectName(QLatin1String(TSettingsFormModel::TsMuxerControl));
    auto* browse = new QToolButton(page);
    browse->setObjectName(QStringLiteral("sFilenameEdit1Button"));
    browse->setText(QStringLiteral("..."));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QString(), QFileInfo(sFilenameEdit1->text()).absolutePath(),
                                                          QStringLiteral("tsMuxeR (tsMuxeR tsmuxer)"));
        if (!file.isEmpty()) {
            sFilenameEdit1->setText(file);
            QueryTsMuxerVersion();
        }
    });
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(Labelled("sFilenameEdit1", QStringLiteral("tsMuxeR Executable"), sFilenameEdit1), 1);
    fileRow->addWidget(browse);
    ts->addLayout(fileRow);
    ts->addWidget(installButton("sBitBtn5", "tsMuxeR", page), 0, Qt::AlignLeft);
    sEdit2 = MakeReadOnlyEdit("sEdit2", page);
    ts->addWidget(Labelled("sEdit2", QStringLiteral("Installed Version"), sEdit2));
    ts->addStretch(1);

    QVBoxLayout* ff = addPage("sTabSheet7", "ffdshow", "sLabel2", "sLabel5");
    auto* link = new QLabel(page);
    link->setObjectName(QStringLiteral("sWebLabel1"));
    link->setOpenExternalLinks(true);
    link->setText(QStringLiteral("<a href=\"%1\">Install the GStreamer plugins</a>").arg(QLatin1String(FfdshowPage)));
    ff->addWidget(link);
    sEdit3 = MakeReadOnlyEdit("sEdit3", page);
    ff->addWidget(Labelled("sEdit3", QStringLiteral("Installed Version"), sEdit3));
    ff->addWidget(AddCheck("sCheckBox20", QStringLiteral("MPEG2 video decoding active")));
    ff->addWidget(AddCheck("sCheckBox21", QStringLiteral("H264 video decoding active")));
    ff->addStretch(1);

    QVBoxLayout* cs = addPage("sTabSheet10", "ComSkip", "sLabel8", "sLabel9");
    cs->addWidget(installButton("sBitBtn8", "ComSkip", page), 0, Qt::AlignLeft);
    sEdit4 = MakeReadOnlyEdit("sEdit4", page);
    cs->addWidget(Labelled("sEdit4", QStringLiteral("Installed Version"), sEdit4));
    QCheckBox* installed = AddCheck("sCheckBox24", QStringLiteral("Installed"));
    installed->setAttribute(Qt::WA_TransparentForMouseEvents);
    installed->setFocusPolicy(Qt::NoFocus);
    cs->addWidget(installed);
    sGroupBox12 = new QGroupBox(QStringLiteral("Optionen"), page);
    sGroupBox12->setObjectName(QStringLiteral("sGroupBox12"));
    auto* options = new QVBoxLayout(sGroupBox12);
    options->addWidget(AddCheck("sCheckBox36", QStringLiteral("H264 scan")));
    options->addWidget(Labelled("sSpinEdit9", QStringLiteral("Threads (0 = default)"), AddSpin("sSpinEdit9")));
    cs->addWidget(sGroupBox12);
    QPushButton* choose = MakeButton("sBitBtn11", QStringLiteral("Install ComSkip\nDonator Edition"), page);
    connect(choose, &QPushButton::clicked, this, [this] { sBitBtn11Click(); });
    cs->addWidget(choose, 0, Qt::AlignLeft);
    cs->addStretch(1);

    QVBoxLayout* mkv = addPage("sTabSheet11", "MKVToolNix", "sLabel12", "sLabel13");
    mkv->addWidget(installButton("sBitBtn9", "MKVToolnix", page), 0, Qt::AlignLeft);
    sDirectoryEdit2 = new TzymDirectoryEdit(page);
    sDirectoryEdit2->setObjectName(QLatin1String(TSettingsFormModel::MkvToolNixControl));
    connect(sDirectoryEdit2->Edit(), &QLineEdit::textChanged, this, [this] { sDirectoryEdit2Change(); });
    mkv->addWidget(Labelled("sDirectoryEdit2", QStringLiteral("MKVToolnix directory"), sDirectoryEdit2));
    sEdit5 = MakeReadOnlyEdit("sEdit5", page);
    mkv->addWidget(Labelled("sEdit5", QStringLiteral("Installed Version"), sEdit5));
    mkv->addStretch(1);
    return page;
}

// ---------------------------------------------------------------------------------------------------------
// Opening

void TSettingsForm::Prepare(const TSettingsFormSetup& Setup)
{
    setup_ = Setup;
    TLanguageStringDB fallback;
    TLanguageStringDB& ldb = Setup.Ldb ? *Setup.Ldb : fallback;

    // Localise: every text of the table, English as it stands or the German one through the database.
    TSettingsFormModel::ApplyTexts(Setup.English, ldb, [this](const QString& Target, const QString& Text) {
        if (Target == QLatin1String("ResetQuestion"))
            resetQuestion_ = Text;
        TWidgetTexts::Apply(*this, Target, Text);
    });
    for (const char* name : {"sBitBtn12", "sBitBtn5", "sBitBtn8", "sBitBtn9"})
        findChild<QWidget*>(QLatin1String(name))->setToolTip(Text("InstallerHint"));
    auto* link = findChild<QLabel*>(QStringLiteral("sWebLabel1"));
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(QLatin1String(FfdshowPage), link->text().toHtmlEscaped()));
    sComboBox1->clear();
    sComboBox1->addItems({Text("sComboBox1.Items.0"), Text("sComboBox1.Items.1")});
    sComboBox1->setCurrentIndex(Setup.English ? 1 : 0);

    // Fill.
    model_.Read(Setup.Context);
    sDirectoryEdit1->SetInitialDir(Setup.Context.TempFolderChoice);
    sEdit1->setText(Setup.DirectXVersion);
    const std::array<const char*, 5> filterCombos = {"sComboBox4", "sComboBox5", "sComboBox2", "sComboBox3", "sComboBox6"};
    for (size_t i = 0; i < filterCombos.size(); ++i) {
        const QString name = QLatin1String(filterCombos[i]);
        FillFilterCombo(*findChild<QComboBox*>(name), Setup.Filters[i], true, model_.Shown(name).toString());
    }
    for (const TSettingsControl& c : TSettingsFormModel::Controls())
        if (c.Kind != TSettingsControlKind::Filter)
            SetValue(QLatin1String(c.Control), model_.Shown(QLatin1String(c.Control)));
    const bool processing = Value(QStringLiteral("sCheckBox38")).toBool();
    findChild<QWidget*>(QStringLiteral("sCheckBox41"))->setEnabled(processing);
    sGroupBox12->setVisible(TSettingsFormModel::ComSkipOptionsShown(Setup.Context));

    FillLanguageList();
    rememberedLanguageIndex_ = sComboBox1->currentIndex();

    sEdit7->setText(Setup.LavVersion);
    ElementList->setPlainText(Setup.ElementLines.join(QLatin1Char('\n')));
    // ffdshow's own switches exist only where an ffdshow installation left them.
    const bool ffdshow = RegKeyExists(QLatin1String(TSettingsFormModel::FfdshowKey));
    for (const char* name : {"sCheckBox20", "sCheckBox21"})
        findChild<QWidget*>(QLatin1String(name))->setEnabled(ffdshow);

    sCheckBox8Click();
    sCheckBox17Click();
    sCheckBox38Click();
}

void TSettingsForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    sCheckBox25Click();
}

void TSettingsForm::FillLanguageList()
{
    for (const int id : TLanguageStringDB::LanguageFileIDs(setup_.LanguageFolder)) {
        const QString name = TLanguageStringDB::LanguageName(id);
        if (id != 7 && id != 9 && !name.isEmpty())
            sComboBox1->addItem(name);
    }
    const std::optional<int> id = model_.StoredLanguageID();
    if (id && model_.StoredLanguage() == QLatin1String("GER") && *id != 7) {
        const int index = sComboBox1->findText(TLanguageStringDB::LanguageName(*id & 0xFF));
        if (index > 1) {
            sComboBox1->setCurrentIndex(index);
            sComboBox1Change();
            return;
        }
    }
    sComboBox1Change();
}

// ---------------------------------------------------------------------------------------------------------
// Values

void TSettingsForm::SetValue(const QString& Control, const QVariant& Value)
{
    if (auto* group = radioGroups_.value(Control)) {
        const int index = Value.toInt();
        if (QAbstractButton* button = group->button(index)) {
            button->setChecked(true);
        } else {
            // An index that names no item shows none checked.
            group->setExclusive(false);
            for (QAbstractButton* b : group->buttons())
                b->setChecked(false);
            group->setExclusive(true);
        }
        return;
    }
    // The folder edit is no QObject class of its own: each control is told apart by its real type.
    QWidget* widget = findChild<QWidget*>(Control);
    if (auto* check = dynamic_cast<QCheckBox*>(widget)) {
        check->setChecked(Value.toBool());
    } else if (auto* spin = dynamic_cast<QSpinBox*>(widget)) {
        spin->setValue(Value.toInt());
    } else if (auto* combo = dynamic_cast<QComboBox*>(widget)) {
        if (Value.typeId() == QMetaType::QString)
            combo->setCurrentIndex(std::max(0, combo->findText(Value.toString())));
        else
            combo->setCurrentIndex(Value.toInt() < combo->count() ? Value.toInt() : -1);
    } else if (auto* folder = dynamic_cast<TzymDirectoryEdit*>(widget)) {
        folder->SetText(Value.toString());
    } else if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
        edit->setText(Value.toString());
    }
}

QVariant TSettingsForm::Value(const QString& Control) const
{
    if (auto* group = radioGroups_.value(Control))
        return group->checkedId();
    const TSettingsControl* c = TSettingsFormModel::FindControl(Control);
    QWidget* widget = findChild<QWidget*>(Control);
    if (auto* check = dynamic_cast<QCheckBox*>(widget))
        return check->isChecked();
    if (auto* spin = dynamic_cast<QSpinBox*>(widget))
        return spin->value();
    if (auto* combo = dynamic_cast<QComboBox*>(widget))
        return c && c->Kind == TSettingsControlKind::Filter ? QVariant(combo->currentText()) : QVariant(combo->currentIndex());
    if (auto* folder = dynamic_cast<TzymDirectoryEdit*>(widget))
        return folder->Text();
    if (auto* edit = dynamic_cast<QLineEdit*>(widget))
        return edit->text();
    return {};
}

QHash<QString, QVariant> TSettingsForm::CurrentValues() const
{
    QHash<QString, QVariant> values;
    for (const TSettingsControl& c : TSettingsFormModel::Controls())
        values.insert(QLatin1String(c.Control), Value(QLatin1String(c.Control)));
    return values;
}

QString TSettingsForm::TempFolderText() const
{
    return sDirectoryEdit1->Text();
}

bool TSettingsForm::ShowLogWindow() const
{
    return Value(QStringLiteral("sCheckBox1")).toBool();
}

bool TSettingsForm::LanguageChanged() const
{
    return sComboBox1->currentIndex() != rememberedLanguageIndex_;
}

int TSettingsForm::SelectedLanguageID() const
{
    const int index = sComboBox1->currentIndex();
    if (index < 0)
        return -1;
    if (index == 1)
        return 9;
    if (index == 0)
        return 7;
    const int id = TLanguageStringDB::LanguageIDFromName(sComboBox1->currentText());
    return id < 0 ? 7 : id;
}

QString TSettingsForm::Text(const char* Target) const
{
    TLanguageStringDB fallback;
    return TSettingsFormModel::Text(QLatin1String(Target), setup_.English, setup_.Ldb ? *setup_.Ldb : fallback);
}

void TSettingsForm::ShowError(const QString& Text)
{
    TStyledMessageBox::StyledMessageDlg(this, Text, true);
}

void TSettingsForm::accept()
{
    if (!model_.Write(CurrentValues(), SelectedLanguageID())) {
        ShowError(Text("WriteErrorText"));
        return;
    }
    TSettingsFormModel::WriteFfdshowSwitches(Value(QStringLiteral("sCheckBox20")).toBool(),
                                             Value(QStringLiteral("sCheckBox21")).toBool());
    QDialog::accept();
}

// ---------------------------------------------------------------------------------------------------------
// Buttons

void TSettingsForm::sBitBtn7Click()
{
    const QString file = QDir(setup_.DataFolder).filePath(QStringLiteral("TevaroSettings.reg"));
    if (setup_.DataFolder.isEmpty() || !ExportRegistryKey(file, QStringLiteral("HKEY_CURRENT_USER") + ProductKey))
        ShowError(Text("BackupErrorText") + QLatin1Char(' ') + file);
}

void TSettingsForm::sBitBtn10Click()
{
    if (TStyledMessageBox::StyledMessageDlg(this, resetQuestion_, false) == TModalResult::mrYes)
        ResetControls();
}

void TSettingsForm::ResetControls()
{
    for (const TSettingsControl& c : TSettingsFormModel::Controls())
        if (const std::optional<QVariant> value = model_.ResetValue(QLatin1String(c.Control)))
            SetValue(QLatin1String(c.Control), *value);
    sCheckBox8Click();
    sCheckBox17Click();
    sCheckBox38Click();
    sCheckBox25Click();
}

void TSettingsForm::sBitBtn6Click()
{
    LanguageEditorRequested = true;
    accept();
}

void TSettingsForm::sBitBtn3Click()
{
    const QString file = PlayerDebugLogPath(setup_.DataFolder);
    if (setup_.DataFolder.isEmpty() || !QFileInfo::exists(file)) {
        TStyledMessageBox::Show(this, Text("NoPlayerLogText"), TMessageKind::Information);
        return;
    }
    TLogForm log(this);
    log.setWindowTitle(QStringLiteral("Log"));
    if (log.LoadFromFile(file))
        log.exec();
}

void TSettingsForm::sBitBtn4Click()
{
    if (OnShowFilterInfo)
        OnShowFilterInfo(*this);
}

void TSettingsForm::sBitBtn11Click()
{
    const QString program = QFileDialog::getOpenFileName(this, QString(), QString(), QStringLiteral("comskip (comskip*)"));
    if (!program.isEmpty())
        TakeComSkipProgram(program);
}

bool TSettingsForm::TakeComSkipProgram(const QString& Program)
{
    const QFileInfo info(Program);
    if (!info.isFile() || !info.isExecutable()) {
        ShowError(Program + QLatin1Char(' ') + Text("NoProgramText"));
        return false;
    }
    const QString version = QueryComSkipVersion ? QueryComSkipVersion(info.absoluteFilePath()) : QString();
    WriteRegString(SettingsKey, QLatin1String(Setting::ComSkip_Path), info.absoluteFilePath());
    if (!version.isEmpty())
        WriteRegString(SettingsKey, QLatin1String(Setting::ComSkipVersion), version);
    const int size = static_cast<int>(std::min<qint64>(info.size(), std::numeric_limits<int>::max()));
    WriteRegInteger(SettingsKey, QLatin1String(Setting::ComSkipFileSize), size);
    ShowComSkip(version, size);
    activateWindow();
    return true;
}

void TSettingsForm::ShowComSkip(const QString& Version, int FileSize)
{
    findChild<QCheckBox*>(QStringLiteral("sCheckBox24"))->setChecked(!Version.isEmpty());
    sEdit4->setText(Version.isEmpty() ? QString() : Version + (FileSize >= 1'000'001 ? QStringLiteral(" [donator]") : QString()));
    if (FileSize > 1'000'000 && !Version.isEmpty())
        sGroupBox12->show();
}

// ---------------------------------------------------------------------------------------------------------
// Rules

void TSettingsForm::sCheckBox8Click()
{
    const bool on = Value(QStringLiteral("sCheckBox8")).toBool();
    for (const char* name : {"sCheckBox30", "sCheckBox37"})
        findChild<QWidget*>(QLatin1String(name))->setEnabled(on);
}

void TSettingsForm::sCheckBox17Click()
{
    const bool on = Value(QStringLiteral("sCheckBox17")).toBool();
    for (const char* name : {"sRadioGroup3", "sSpinEdit4"})
        findChild<QWidget*>(QLatin1String(name))->setEnabled(on);
}

void TSettingsForm::sCheckBox25Click()
{
    auto* mpeg2 = findChild<QComboBox*>(QStringLiteral("sComboBox2"));
    auto* h264 = findChild<QComboBox*>(QStringLiteral("sComboBox3"));
    auto* fast = findChild<QCheckBox*>(QStringLiteral("sCheckBox25"));
    if (mpeg2->currentText() == QLatin1String(DtvDecoder) && h264->currentText() == QLatin1String(DtvDecoder))
        fast->setChecked(false);
    for (const char* name : {"sSpinEdit5", "sSpinEdit6", "sCheckBox28"})
        findChild<QWidget*>(QLatin1String(name))->setEnabled(fast->isChecked());
}

void TSettingsForm::sCheckBox35Click()
{
    sEdit6->setEnabled(Value(QStringLiteral("sCheckBox38")).toBool() && Value(QStringLiteral("sCheckBox35")).toBool());
}

void TSettingsForm::sCheckBox38Click()
{
    const bool on = Value(QStringLiteral("sCheckBox38")).toBool();
    for (const char* name : {"sCheckBox41", "sCheckBox34", "sCheckBox35", "sComboBox8", "sComboBox9", "sSpinEdit8"})
        findChild<QWidget*>(QLatin1String(name))->setEnabled(on);
    sCheckBox35Click();
}

void TSettingsForm::sComboBox1Change()
{
    const int index = sComboBox1->currentIndex();
    const bool file = index > 1;
    if (!file) {
        CreatedText->clear();
        ChangedText->clear();
        sMemo1->clear();
    } else {
        const int id = TLanguageStringDB::LanguageIDFromName(sComboBox1->currentText());
        const QString path = QDir(setup_.LanguageFolder).filePath(TLanguageStringDB::LanguageFileName(id));
        // A file that cannot be read leaves the details as they were.
        if (id < 0 || !LanguageStringDB1.LoadFromFile(path))
            return;
        const QLocale locale;
        CreatedText->setText(locale.toString(TLanguageStringDB::QDateTimeFromDateTime(LanguageStringDB1.Created()).date(),
                                             QLocale::ShortFormat));
        ChangedText->setText(locale.toString(TLanguageStringDB::QDateTimeFromDateTime(LanguageStringDB1.Changed()).date(),
                                             QLocale::ShortFormat));
        sMemo1->setPlainText(LanguageStringDB1.Credits());
    }
    for (QWidget* w : {static_cast<QWidget*>(CreatedText), static_cast<QWidget*>(ChangedText), static_cast<QWidget*>(sMemo1)})
        w->setEnabled(file);
}

void TSettingsForm::sDirectoryEdit2Change()
{
    sEdit5->clear();
    const QString folder = sDirectoryEdit2->Text();
    const QString mkvmerge = AddTrailingBackslash(folder) + QStringLiteral("mkvmerge");
    if (folder.isEmpty() || !IsExecutableFile(mkvmerge))
        return;
    mkvMergeProbe_->OnFinished = [this](TToolVersionProbe&, const QString& Output) {
        sEdit5->setText(TToolVersionProbe::ParseMkvMergeVersion(Output));
    };
    mkvMergeProbe_->Start(mkvmerge, {QStringLiteral("--version")});
}

// ---------------------------------------------------------------------------------------------------------
// The versions of the outside tools

void TSettingsForm::ThreadedTimer1Timer()
{
    ThreadedTimer1->stop();
    sEdit3->setText(setup_.FfdshowVersion);
    const QString key = QLatin1String(TSettingsFormModel::FfdshowKey);
    findChild<QCheckBox*>(QStringLiteral("sCheckBox21"))->setChecked(RegValueExists(key, QStringLiteral("h264")) &&
                                                                     ReadRegInteger(key, QStringLiteral("h264")) > 0);
    findChild<QCheckBox*>(QStringLiteral("sCheckBox20"))->setChecked(RegValueExists(key, QStringLiteral("mpg2")) &&
                                                                     ReadRegInteger(key, QStringLiteral("mpg2")) > 0);
    QueryTsMuxerVersion();
    sDirectoryEdit2Change();

    QString version = ReadRegString(SettingsKey, QLatin1String(Setting::ComSkipVersion));
    int size = ReadRegInteger(SettingsKey, QLatin1String(Setting::ComSkipFileSize));
    if (version.isEmpty() && LocateComSkip && QueryComSkipVersion) {
        // A comskip from the packages or PATH that no install recorded.
        const QString program = LocateComSkip();
        if (!program.isEmpty()) {
            version = QueryComSkipVersion(program);
            size = static_cast<int>(std::min<qint64>(QFileInfo(program).size(), std::numeric_limits<int>::max()));
        }
    }
    ShowComSkip(version, size);
}

void TSettingsForm::QueryTsMuxerVersion()
{
    sEdit2->clear();
    const QFileInfo program(sFilenameEdit1->text());
    if (!IsExecutableFile(sFilenameEdit1->text()))
        return;
    tsMuxerProbe_->OnFinished = [this](TToolVersionProbe&, const QString& Output) {
        sEdit2->setText(TToolVersionProbe::ParseTsMuxerVersion(Output));
    };
    // Without arguments tsMuxeR prints its banner and its usage.
    tsMuxerProbe_->Start(program.absoluteFilePath(), {});
}

bool TSettingsForm::ProbingVersions() const
{
    return tsMuxerProbe_->Running() || mkvMergeProbe_->Running();
}
