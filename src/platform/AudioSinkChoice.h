#pragma once

#include <QString>

// Which GStreamer element plays sound on this machine. The program chooses it itself instead of letting
// GStreamer try every installed sink: trying opens each sink's client library, and JACK's waits for ever
// for a lock in shared memory that a process killed at the wrong moment left held, whether a JACK server
// runs or not. A sink of a sound server is named only while its server answers:
// - the desktop's sound server (PulseAudio, or PipeWire through its PulseAudio socket): "pulsesink";
// - else a JACK server: "jackaudiosink";
// - else ALSA: "alsasink".
// Only installed elements are named; empty when none of them is. GStreamer must be initialised.
QString ChooseAudioSink();

// ChooseAudioSink, asked once per process.
QString AudioSinkFactoryName();

// True when a process listens on the Unix socket at Path. A socket file that a killed server left behind
// answers nothing, and neither does anything else at that path.
bool UnixSocketAnswers(const QString& Path);
