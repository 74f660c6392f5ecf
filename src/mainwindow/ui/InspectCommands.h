#pragma once

#include "mainwindow/ui/MainWindowHooks.h"

#include <QString>

#include <cstdint>
#include <vector>

class TForm1;
class TOpenCommands;

// The tools that look into a stream rather than copy it: the packet editor (Tools > Experts > TS Packet
// Editor, and every ".packetlist" the window opens) and the bandwidth diagram (TS Bandwidth-Meter).
class TInspectCommands {
public:
    // Sets the hooks; the packet editor is reached through Open's packet-editor way, which reads packet
    // lists. The object must outlive the window.
    void Install(TMainWindowHooks& Hooks, TOpenCommands& Open);

    void PacketEditor1Click(TForm1& Form);
    // The editor window, modal, on FileName and the packets of its list.
    void ShowPacketEditor(TForm1& Form, const QString& FileName, const std::vector<int64_t>& Packets);
    void BandwidthMeter1Click(TForm1& Form);

private:
    TOpenCommands* open_ = nullptr;
};
