// RDS frames: decoded and shown at once, without a timing buffer.
#include "DeviceForm.h"

void TDeviceForm::ShowRds(const QByteArray& Payload) {
    RES_RMT_PER_RDS rec{};
    if (!ReadRecord(Payload, rec))
        return;
    if (FFreezed)
        return;
    // The mode decides the PTY names and whether the PI shows as call letters;
    // it is the one the receiver echoed last.
    FRds = DecodeRds(rec, TS.RDS, FRds);
    RdsPage->Show(FRds);
}
