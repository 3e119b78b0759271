/*
 * Helpers shared by the driver implementations: reading a device-list entry's serial number, and
 * turning open failures, descriptor shortages included, into reasons a user can act on.
 */
#include "FtdiDriver.h"

#include "DescriptorShortage.h"

#include <cerrno>
#include <cstring>

std::string FtdiNodeSerial(const FT_Device_Info_Node& node) {
    // The search is bounded by the 16-byte field, so an entry with no zero byte yields all 16
    // characters, while "A1B2" followed by zeros yields "A1B2".
    const char* end = static_cast<const char*>(std::memchr(node.SerialNumber, 0, sizeof node.SerialNumber));
    return std::string(node.SerialNumber,
                       end ? static_cast<size_t>(end - node.SerialNumber) : sizeof node.SerialNumber);
}

std::string PortOpenFailureReason(TPortOpenFailure Failure) {
    switch (Failure) {
    case TPortOpenFailure::PermissionDenied:
        return "permission denied: add your user to the dialout group";
    case TPortOpenFailure::Busy:
        return "busy: another program is using it";
    case TPortOpenFailure::NotFound:
        return "not found: check that it is plugged in";
    case TPortOpenFailure::NoDescriptors:
        // Routed through the shortage text so the reason names the process's current open-file
        // limit when it has one.
        return DescriptorShortageReason(EMFILE);
    case TPortOpenFailure::NoSystemDescriptors:
        return DescriptorShortageReason(ENFILE);
    case TPortOpenFailure::None:
    case TPortOpenFailure::Other:
        break;
    }
    return "";
}

TPortOpenFailure DescriptorFailure(int Error) {
    switch (Error) {
    case EMFILE:
        return TPortOpenFailure::NoDescriptors;
    case ENFILE:
        return TPortOpenFailure::NoSystemDescriptors;
    default:
        return TPortOpenFailure::Other;
    }
}
