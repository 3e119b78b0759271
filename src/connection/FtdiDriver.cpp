#include "FtdiDriver.h"

#include <cstring>

std::string FtdiNodeSerial(const FT_Device_Info_Node& node) {
    const char* end = static_cast<const char*>(std::memchr(node.SerialNumber, 0, sizeof node.SerialNumber));
    return std::string(node.SerialNumber,
                       end ? static_cast<size_t>(end - node.SerialNumber) : sizeof node.SerialNumber);
}

const char* PortOpenFailureReason(TPortOpenFailure Failure) {
    switch (Failure) {
    case TPortOpenFailure::PermissionDenied:
        return "permission denied: add your user to the dialout group";
    case TPortOpenFailure::Busy:
        return "busy: another program is using it";
    case TPortOpenFailure::NotFound:
        return "not found: check that it is plugged in";
    case TPortOpenFailure::None:
    case TPortOpenFailure::Other:
        break;
    }
    return "";
}
