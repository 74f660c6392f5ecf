#pragma once

#include <QString>

#include <functional>

// The caption of an audio stream of the preview in the cut editor's menu and combo. A name of the form
// "A: PID <decimal> [...]" becomes the PID in four hexadecimal digits, the stream's type name from
// TypeNameOfPid (empty for an unknown PID) shortened to the codec, and the bracketed tail; any other
// name is used trimmed.
QString AudioStreamCaption(const QString& Name, const std::function<QString(int Pid)>& TypeNameOfPid);
