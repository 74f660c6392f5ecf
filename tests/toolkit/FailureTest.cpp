#include "toolkit/Failure.h"

#include <gtest/gtest.h>

#include <string>

// A failure that has no text to give is still a failure: a writer that failed without a reason must not
// read as a success to its caller.
TEST(Failure, AnOutcomeFailsWhateverItsFailureSays)
{
    const TOutcome<> done;
    EXPECT_TRUE(done.Ok());
    EXPECT_FALSE(done.Failure().Failed());

    const TOutcome<> silent = TFailure{};
    EXPECT_FALSE(silent.Ok());
    EXPECT_FALSE(TOutcome<int>(TFailure{}).Ok());

    const TOutcome<int> made = 7;
    ASSERT_TRUE(made.Ok());
    EXPECT_EQ(made.Value(), 7);
    EXPECT_FALSE(made.Failure().Failed());

    const TOutcome<std::string> refused = TFailure{"a.ts", "Cannot create a.ts: Permission denied"};
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.Failure().What, "a.ts");
    EXPECT_EQ(refused.Failure().Why, "Cannot create a.ts: Permission denied");
    EXPECT_EQ(refused.Failure().Severity, TSeverity::Error);
}

// The first failure is the one a person is told: what followed from it must not replace it.
TEST(Failure, KeepHoldsTheFirstFailure)
{
    TFailure kept;
    kept.Keep({"a.ts", ""});
    EXPECT_FALSE(kept.Failed()) << "a failure without text leaves room for one that says why";
    kept.Keep({"a.ts", "Cannot write a.ts: No space left on device"});
    kept.Keep({"a.ts", "a.ts is empty"});
    EXPECT_EQ(kept.Why, "Cannot write a.ts: No space left on device");
}
