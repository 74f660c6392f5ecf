/*
 * Put queues a call before posting its event, so event, on the object's own thread, finds it there
 * and takes one call per event.
 */
#include "media/PlayerMailbox.h"

#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type MailboxCall = QEvent::User;

} // namespace

void TPlayerMailbox::Put(std::function<void()> Call)
{
    {
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(Call));
    }
    QCoreApplication::postEvent(this, new QEvent(MailboxCall));
}

bool TPlayerMailbox::event(QEvent* Event)
{
    if (Event->type() != MailboxCall)
        return QObject::event(Event);
    std::function<void()> call;
    {
        std::lock_guard guard(lock_);
        if (calls_.empty())
            return true;
        call = std::move(calls_.front());
        calls_.pop_front();
    }
    // Runs after the lock is released, so the call may itself use Put without deadlocking.
    call();
    return true;
}
