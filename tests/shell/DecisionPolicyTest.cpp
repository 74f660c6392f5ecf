#include "shell/DecisionPolicy.h"
#include "shell/HeadlessHost.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QSet>

namespace {

// A host that can ask: it answers every question with Answer and counts them.
class TAskingHost : public THeadlessHost {
public:
    TAskingHost() : THeadlessHost(nullptr) {}
    bool Unattended() const override { return false; }
    TModalResult StyledMessageDlg(const QString& Text, bool IsError) override
    {
        THeadlessHost::StyledMessageDlg(Text, IsError);
        return Answer;
    }
    TModalResult Answer = TModalResult::mrYes;
};

struct TValues {
    QHash<QString, int> values;
    QStringList asked;
    TSettingLookup Lookup()
    {
        return [this](const QString& name) -> std::optional<int> {
            asked << name;
            if (!values.contains(name))
                return std::nullopt;
            return values.value(name);
        };
    }
};

TEST(DecisionPolicy, ValueZeroAsksOneIsYesOtherIsNo)
{
    struct Case {
        std::optional<int> value;
        TModalResult answer;
        bool result;
        bool asked;
    } cases[] = {
        {std::nullopt, TModalResult::mrYes, true, true}, {std::nullopt, TModalResult::mrNo, false, true},
        {0, TModalResult::mrYes, true, true},            {0, TModalResult::mrCancel, false, true},
        {1, TModalResult::mrNo, true, false},            {2, TModalResult::mrYes, false, false},
        {5, TModalResult::mrYes, false, false},          {-1, TModalResult::mrYes, false, false},
    };
    for (const Case& c : cases) {
        TAskingHost host;
        host.Answer = c.answer;
        TValues values;
        if (c.value)
            values.values.insert(QStringLiteral("DialogPatchVideoPESLength"), *c.value);
        TDecisionPolicy policy(host, values.Lookup());
        EXPECT_EQ(policy.Decide(TQuestion::PatchVideoPesLength, QStringLiteral("Patch?")), c.result)
            << c.value.value_or(-99);
        EXPECT_EQ(host.Messages().size(), c.asked ? 1u : 0u);
        EXPECT_EQ(values.asked, QStringList{QStringLiteral("DialogPatchVideoPESLength")});
        EXPECT_EQ(host.Log().Count(), 0);
    }
}

TEST(DecisionPolicy, WrongStartPcrMessageIsTheException)
{
    struct Case {
        std::optional<int> value;
        bool shown;
    } cases[] = {{std::nullopt, true}, {0, true}, {-1, true}, {1, false}, {2, false}, {5, false}};
    for (const Case& c : cases) {
        TAskingHost host;
        TValues values;
        if (c.value)
            values.values.insert(QStringLiteral("DialogWrongStartPCRDetectedOptions"), *c.value);
        TDecisionPolicy policy(host, values.Lookup());
        const QString text = QStringLiteral("Wrong start PCR detected. Please fix the stream first!");
        EXPECT_EQ(policy.ShowMessage(TQuestion::WrongStartPcr, text), c.shown) << c.value.value_or(-99);
        ASSERT_EQ(host.Messages().size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_TRUE(host.Messages()[0].second); // a message box, not a question
        }
    }
}

// The answers an unattended host takes are told to the person running the job, not written into the log.
TEST(DecisionPolicy, UnattendedRunTakesAndNoticesTheDefault)
{
    THeadlessHost host(nullptr);
    TValues values;
    TDecisionPolicy policy(host, values.Lookup());

    EXPECT_TRUE(policy.Decide(TQuestion::SkipScrambledPackets,
                              QStringLiteral("Scrambled transport pakets detected!\rSkip scrambled pakets?")));
    EXPECT_FALSE(policy.Decide(TQuestion::CutOutScrambledAreas, QStringLiteral("Cut?")));
    EXPECT_TRUE(policy.Decide(TQuestion::PatchPcrWrap, QStringLiteral("Patch timer?")));
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(host.Log().Count(), 0);
    EXPECT_EQ(host.Notices(),
              (QStringList{QStringLiteral("Unattended run: SkipScrambledPackets \"Scrambled transport pakets "
                                          "detected! Skip scrambled pakets?\" -> Yes"),
                           QStringLiteral("Unattended run: CutOutScrambledAreas \"Cut?\" -> No"),
                           QStringLiteral("Unattended run: PatchPcrWrap \"Patch timer?\" -> Yes")}));

    // A stored decision beats the default and is not told.
    values.values.insert(QStringLiteral("DialogSkipScrambledPacketsOptions"), 2);
    values.values.insert(QStringLiteral("DialogCutOutScrambledAreasOptions"), 1);
    EXPECT_FALSE(policy.Decide(TQuestion::SkipScrambledPackets, QStringLiteral("Skip?")));
    EXPECT_TRUE(policy.Decide(TQuestion::CutOutScrambledAreas, QStringLiteral("Cut?")));
    EXPECT_EQ(host.Notices().size(), 3);

    // The message is not shown to anybody; a notice says so.
    EXPECT_TRUE(policy.ShowMessage(TQuestion::WrongStartPcr, QStringLiteral("Wrong start PCR detected.")));
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(host.Notices().size(), 4);
    EXPECT_EQ(host.Log().Count(), 0);
}

TEST(DecisionPolicy, CatalogueCoversEveryDecisionValueOnce)
{
    const QSet<QString> settingValues{
        "DialogSkipScrambledPacketsOptions",    "DialogDetectCommercialsOptions",
        "DialogWrongStartPCRDetectedOptions",   "DialogCorrectPCRTimebaseOptions",
        "DialogCorrectPCRProblemAtTheEnd",      "DialogCorrectFullRangeVideoFlag",
        "DialogPatchVideoPESLength",            "DialogCorrectStreamIDsForAC3",
        "DialogCorrectPCRProblemsRestart",      "DialogCorrectScrambledProblemsRestart",
        "DialogCutOutScrambledAreasOptions",    "DialogAdditionalStreamsAddToPMT",
        "DialogOpenMultifile"};
    QSet<QString> used;
    QSet<int> questions;
    for (const TQuestionInfo& info : TDecisionPolicy::Catalogue()) {
        EXPECT_FALSE(questions.contains(static_cast<int>(info.Question))) << info.Name;
        questions.insert(static_cast<int>(info.Question));
        EXPECT_EQ(&TDecisionPolicy::Info(info.Question), &info);
        if (info.DialogValue) {
            EXPECT_TRUE(settingValues.contains(QString::fromLatin1(info.DialogValue))) << info.DialogValue;
            used.insert(QString::fromLatin1(info.DialogValue));
        }
    }
    EXPECT_EQ(used, settingValues);
    EXPECT_EQ(questions.size(), static_cast<int>(TQuestion::DeleteTemporaryFiles) + 1);
}

TEST(DecisionPolicy, QuestionWithoutValueIsAlwaysAsked)
{
    TAskingHost host;
    host.Answer = TModalResult::mrNo;
    TValues values;
    TDecisionPolicy policy(host, values.Lookup());
    EXPECT_FALSE(policy.Decide(TQuestion::PatchPcrWrap, QStringLiteral("Patch timer?")));
    EXPECT_EQ(host.Messages().size(), 1u);
    EXPECT_TRUE(values.asked.isEmpty());
    EXPECT_EQ(policy.DecisionValue(TQuestion::PatchPcrWrap), 0);
}

} // namespace
