// The port's fixed line settings on a Linux terminal. Each throws SerialError with the text of
// the matching Windows step, so the window shows the same messages on both systems.
#pragma once

namespace varnel {

// Raw 8N1 at `baud_rate`, no flow control of any kind, no parity check, reads that return at
// once with what has arrived; HUPCL off.
// "SetCommState function failed".
void ApplyLineSettings(int fd, int baud_rate);

// DTR and RTS off. A line without modem control (a pseudo-terminal) has none to clear.
// "SetCommState function failed".
void ClearDtrAndRts(int fd);

// Reads the modem status lines once, as the open's last step; a line without them passes.
// "GetCommModemStatus function failed".
void CheckModemStatus(int fd);

}  // namespace varnel
