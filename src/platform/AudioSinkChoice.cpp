#include "platform/AudioSinkChoice.h"

#include "platform/NativeFileName.h"

#include <QStringList>

#include <gst/gst.h>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool AnyAnswers(const QStringList& Paths)
{
    for (const QString& path : Paths)
        if (UnixSocketAnswers(path))
            return true;
    return false;
}

// Where a PulseAudio client looks for its server: an explicit server setting is taken as it stands (it
// may name a host), else the socket in the user's runtime folder, else the system-wide one.
bool PulseServerAnswers()
{
    if (!qEnvironmentVariable("PULSE_SERVER").isEmpty())
        return true;
    QStringList sockets;
    if (const QString runtime = qEnvironmentVariable("PULSE_RUNTIME_PATH"); !runtime.isEmpty())
        sockets << runtime + QStringLiteral("/native");
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty())
        sockets << runtime + QStringLiteral("/pulse/native");
    sockets << QStringLiteral("/run/pulse/native");
    return AnyAnswers(sockets);
}

// The request socket of a JACK server of the default name (or JACK_DEFAULT_SERVER) in its folder in shared
// memory: JACK 2 names it after the server and the user (or the server alone, for all users), JACK 1 keeps
// a folder per user.
bool JackServerAnswers()
{
    QString server = qEnvironmentVariable("JACK_DEFAULT_SERVER");
    if (server.isEmpty())
        server = QStringLiteral("default");
    const QString uid = QString::number(getuid());
    return AnyAnswers({QStringLiteral("/dev/shm/jack_%1_%2_0").arg(server, uid), QStringLiteral("/dev/shm/jack_%1_0").arg(server),
                       QStringLiteral("/dev/shm/jack-%1/%2/jack_0").arg(uid, server)});
}

bool Installed(const char* Factory)
{
    GstElementFactory* factory = gst_element_factory_find(Factory);
    if (!factory)
        return false;
    gst_object_unref(factory);
    return true;
}

} // namespace

bool UnixSocketAnswers(const QString& Path)
{
    const QByteArray bytes = FileNameBytes(Path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (bytes.isEmpty() || static_cast<size_t>(bytes.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, bytes.constData(), static_cast<size_t>(bytes.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Not blocking: a server whose queue of connections is full still runs (EAGAIN).
    const bool answers = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 || errno == EAGAIN ||
                         errno == EINPROGRESS;
    close(fd);
    return answers;
}

QString ChooseAudioSink()
{
    if (PulseServerAnswers() && Installed("pulsesink"))
        return QStringLiteral("pulsesink");
    if (JackServerAnswers() && Installed("jackaudiosink"))
        return QStringLiteral("jackaudiosink");
    if (Installed("alsasink"))
        return QStringLiteral("alsasink");
    return QString();
}

QString AudioSinkFactoryName()
{
    static const QString name = ChooseAudioSink();
    return name;
}
