#pragma once

#include <string>
#include <utility>
#include <variant>

// How a failure travels: a component that fails keeps (or returns) one TFailure, and its caller passes it
// upward unchanged or with more to say; only the host decides how a person sees it (a message, a log line,
// the exit status). Why is the text as the person reads it, complete: callers show or log it as it stands.
enum class TSeverity {
    Warning, // the work went on; the result may lack something
    Error,   // this piece of work failed; the program goes on
};

struct TFailure {
    std::string What;                    // what failed: the file or the step; may be empty
    std::string Why;                     // the text a person reads
    TSeverity Severity = TSeverity::Error;

    bool Failed() const { return !Why.empty(); }
    // The whole of the failure in one step; the first failure kept, so that a later one cannot hide it.
    void Keep(TFailure Other)
    {
        if (!Failed())
            *this = std::move(Other);
    }
};

// A value, or the failure that kept it from being made; TOutcome<> for work that gives nothing back.
template <typename T = void>
class TOutcome {
public:
    TOutcome(T Value) : state_(std::move(Value)) {}
    TOutcome(TFailure Failure) : state_(std::move(Failure)) {}

    bool Ok() const { return state_.index() == 0; }
    // Only when Ok.
    T& Value() { return std::get<0>(state_); }
    const T& Value() const { return std::get<0>(state_); }
    // Empty when Ok.
    const TFailure& Failure() const
    {
        static const TFailure none;
        return Ok() ? none : std::get<1>(state_);
    }

private:
    std::variant<T, TFailure> state_;
};

template <>
class TOutcome<void> {
public:
    TOutcome() = default;
    // Failed even when the failure has no text to give.
    TOutcome(TFailure Failure) : ok_(false), failure_(std::move(Failure)) {}

    bool Ok() const { return ok_; }
    const TFailure& Failure() const { return failure_; }

private:
    bool ok_ = true;
    TFailure failure_;
};
