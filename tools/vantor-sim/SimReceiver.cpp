#include "SimReceiver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace vsim {
namespace {

const char* CommandName(uint16_t id) {
    switch (id) {
    case ID_RMT_GET_FW_VER:
        return "RMT_GET_FW_VER";
    case ID_RMT_GET_NV:
        return "RMT_GET_NV";
    case ID_RMT_GET_NVC:
        return "RMT_GET_NVC";
    case ID_RMT_SET_PAR_BASIC:
        return "RMT_SET_PAR_BASIC";
    case ID_RMT_GET_AUTHORIZE:
        return "RMT_GET_AUTHORIZE";
    case ID_RMT_GET_FORBID:
        return "RMT_GET_FORBID";
    case ID_RMT_SET_FREQ:
        return "RMT_SET_FREQ";
    case ID_RMT_SET_FFT:
        return "RMT_SET_FFT";
    case ID_RMT_SET_SCOPE:
        return "RMT_SET_SCOPE";
    case ID_RMT_SET_SWITCHES:
        return "RMT_SET_SWITCHES";
    default:
        return nullptr;
    }
}

// A request whose bytes stop arriving for this long is given up.
constexpr int64_t kInterByteTimeoutMs = 500;

bool ValidFrequency(int32_t f) {
    return f >= 87000 && f <= 108000;
}

} // namespace

SimReceiver::SimReceiver(Air& air, ReceiverConfig config, int64_t nowMs)
    : FAir(air), FCfg(std::move(config)), FRng(FCfg.seed * 2654435761u + 1) {
    // The receiver has been running for a while: its clock starts somewhere in its first days.
    FClockOffset = 3'600'000 + static_cast<int64_t>(FRng.Next() % 400'000'000) - nowMs;
    if (FCfg.clockStartUtcMs >= 0) {
        FClockOffset = FCfg.clockStartUtcMs;
    }
    FNow = nowMs;
    FParser.SetOnPacket([this](const TChange* changes, int count) { OnPackets(changes, count); });
}

void SimReceiver::Log(const std::string& line) const {
    if (FCfg.verbose && FLog) {
        FLog("[" + FCfg.name + "] " + line);
    }
}

void SimReceiver::StartSession(int64_t nowMs) {
    EndSession();
    FNow = nowMs;
    Log("session opened");
}

void SimReceiver::EndSession() {
    FParser.Clear();
    ResetSession();
    FFwPending = false;
}

void SimReceiver::ResetSession() {
    FAuthorized = false;
    FHaveSeed = false;
    FBasicPeriod = 0;
    FSignal = SignalKind::None;
    FSignalPeriod = 0;
}

void SimReceiver::Feed(const uint8_t* data, int count, int64_t nowMs) {
    FNow = nowMs;
    if (count <= 0) {
        return;
    }
    if (nowMs - FLastInput > kInterByteTimeoutMs && FParser.InnerState() != vntSig) {
        FParser.Clear();
        Log("incomplete request discarded after a pause");
    }
    FLastInput = nowMs;
    FParser.OnData(data, count);
}

void SimReceiver::OnPackets(const TChange* changes, int count) {
    for (int i = 0; i < count; ++i) {
        HandleCommand(changes[i].Data);
    }
}

void SimReceiver::Send(const QByteArray& payload, bool periodic) {
    const auto n = static_cast<size_t>(payload.size());
    if (!FSink || n == 0 || n > static_cast<size_t>(VANTOR_MAX_PAYLOAD)) {
        return;
    }
    // Framed as VantorFrame() does, in a buffer kept from frame to frame: no allocation for
    // each of the tens of thousands of frames a big fleet sends every second.
    FFrame.resize(static_cast<qsizetype>(8 + n));
    auto* f = reinterpret_cast<uint8_t*>(FFrame.data());
    std::memcpy(f, VANTOR_SIGNATURE_BYTES, 4);
    std::memcpy(f + 8, payload.constData(), n);
    const uint16_t crc = VantorCRC16(f + 8, n);
    f[4] = static_cast<uint8_t>(n & 0xFF);
    f[5] = static_cast<uint8_t>(n >> 8);
    f[6] = static_cast<uint8_t>(crc & 0xFF);
    f[7] = static_cast<uint8_t>(crc >> 8);
    FSink(FFrame, periodic);
}

TResponseHeader SimReceiver::Header(uint16_t id, uint16_t len) const {
    TResponseHeader h{};
    h.CommandID = id;
    h.Len = len;
    h.Flags = 0;
    h.TimeStamp = ClockMs(FNow);
    return h;
}

void SimReceiver::HandleCommand(const QByteArray& payload) {
    TCommandHeader h{};
    if (!ReadRecord(payload, h)) {
        Log("ignored: payload of " + std::to_string(payload.size()) + " bytes");
        return;
    }
    const char* name = CommandName(h.CommandID);
    if (!name) {
        Log("ignored: unknown command " + std::to_string(h.CommandID));
        return;
    }
    switch (h.CommandID) {
    case ID_RMT_GET_FW_VER: {
        // A new handshake: whatever ran before stops until the client has authorized again.
        // (The parser is left alone: the rest of the received block may hold the next request.)
        ResetSession();
        if (FNow < FHandshakeNotBefore) {
            FFwPending = true; // answered by Tick once the wrong password has cost its second
            Log(std::string(name) + " -> held back after a wrong password");
            return;
        }
        Send(FwVerRecord(), false);
        Log(std::string(name) + " -> time stamp " + std::to_string(FAuthSeed));
        return;
    }
    case ID_RMT_GET_AUTHORIZE:
        Authorize(payload);
        return;
    default:
        break;
    }
    if (!FAuthorized) {
        Log(std::string(name) + " ignored: not authorized");
        return;
    }
    ++FServed;
    switch (h.CommandID) {
    case ID_RMT_GET_NV:
        Send(NvRecord(), false);
        Log(name);
        break;
    case ID_RMT_GET_NVC:
        Send(NvcRecord(), false);
        Log(name);
        break;
    case ID_RMT_GET_FORBID:
        ResetSession();
        Log(std::string(name) + " -> streams stopped, authorization withdrawn");
        break;
    case ID_RMT_SET_PAR_BASIC: {
        RMT_SET_PAR_BASIC cmd{};
        if (!ReadRecord(payload, cmd)) {
            Log(std::string(name) + " ignored: too short");
            return;
        }
        FBasicPeriod = cmd.Loop * 50;
        FLastBasicBlock = -1;
        FNextBasic = FNow + static_cast<int64_t>(std::lround(FBasicPeriod * FCfg.slow));
        FNextRds = FNow + static_cast<int64_t>(std::lround(1000 * FCfg.slow));
        Log(std::string(name) + " Loop " + std::to_string(cmd.Loop) +
            (FBasicPeriod ? " -> every " + std::to_string(FBasicPeriod) + " ms" : " -> stopped"));
        break;
    }
    case ID_RMT_SET_FREQ: {
        RMT_SET_FREQ cmd{};
        if (!ReadRecord(payload, cmd) || !ValidFrequency(cmd.Frequency)) {
            Log(std::string(name) + " ignored: out of range");
            return;
        }
        FSw.frequency = cmd.Frequency;
        RES_RMT_SET_FREQ res{};
        res.Header = Header(ID_RES_RMT_SET_FREQ, sizeof(res));
        res.Frequency = FSw.frequency;
        Send(RecordBytes(res), false);
        Log(std::string(name) + " " + std::to_string(cmd.Frequency));
        break;
    }
    case ID_RMT_SET_FFT:
    case ID_RMT_SET_SCOPE: {
        const bool fft = h.CommandID == ID_RMT_SET_FFT;
        E_SRC source = SRC_IF;
        E_REFRESH refresh = REFRESH_OFF;
        E_FFTWIN window = FFTWIN_HAMM;
        if (fft) {
            RMT_SET_FFT cmd{};
            if (!ReadRecord(payload, cmd)) {
                Log(std::string(name) + " ignored: too short");
                return;
            }
            source = cmd.Source;
            refresh = cmd.RefreshRate;
            window = cmd.FFTWindow;
        } else {
            RMT_SET_SCOPE cmd{};
            if (!ReadRecord(payload, cmd)) {
                Log(std::string(name) + " ignored: too short");
                return;
            }
            source = cmd.Source;
            refresh = cmd.RefreshRate;
        }
        if (source >= SRC_COUNT || refresh >= REFRESH_COUNT || window >= FFTWIN_COUNT) {
            Log(std::string(name) + " ignored: value out of range");
            return;
        }
        // The attenuator and SCA fields echo the client's view of the switches; the switches
        // themselves only change through RMT_SET_SWITCHES.
        FSignal = refresh == REFRESH_OFF ? SignalKind::None : (fft ? SignalKind::Fft : SignalKind::Scope);
        FSignalSource = source;
        FSignalWindow = window;
        FSignalPeriod = refresh * 100;
        FNextSignal = FNow + static_cast<int64_t>(std::lround(FSignalPeriod * FCfg.slow));
        const TResponseHeader ack =
            Header(fft ? ID_RES_RMT_SET_FFT : ID_RES_RMT_SET_SCOPE, sizeof(TResponseHeader));
        Send(RecordBytes(ack), false);
        std::ostringstream os;
        os << name << " source " << SRC_NAMES[source];
        if (fft) {
            os << " window " << FFTWIN_NAMES[window];
        }
        os << " refresh " << REFRESH_NAMES[refresh];
        Log(os.str());
        break;
    }
    case ID_RMT_SET_SWITCHES: {
        RMT_SET_SWITCHES cmd{};
        if (!ReadRecord(payload, cmd)) {
            Log(std::string(name) + " ignored: too short");
            return;
        }
        if (!ValidFrequency(cmd.Frequency) || cmd.Deemphasis >= DMPH_COUNT || cmd.SCA >= SCA_COUNT ||
            cmd.swStereo >= SWSTEREO_COUNT || cmd.Input >= SINPUT_COUNT || cmd.swATT >= ATT_COUNT ||
            cmd.RBDSMode >= RDSMODE_COUNT) {
            Log(std::string(name) + " ignored: value out of range");
            return;
        }
        FSw.frequency = cmd.Frequency;
        FSw.deemphasis = cmd.Deemphasis;
        FSw.sca = cmd.SCA;
        FSw.stereo = cmd.swStereo;
        FSw.input = cmd.Input;
        FSw.swAtt = cmd.swATT;
        FSw.rdsMode = cmd.RBDSMode;
        std::ostringstream os;
        os << name << " " << cmd.Frequency << " kHz, de-emphasis " << DMPH_NAMES[cmd.Deemphasis] << ", SCA "
           << SCA_NAMES[cmd.SCA] << ", " << SWSTEREO_NAMES[cmd.swStereo] << ", input "
           << SINPUT_NAMES[cmd.Input] << ", attenuator " << ATT_NAMES[cmd.swATT] << ", "
           << RDSMODE_NAMES[cmd.RBDSMode];
        Log(os.str());
        break;
    }
    default:
        break;
    }
}

void SimReceiver::Authorize(const QByteArray& payload) {
    RMT_GET_AUTHORIZE cmd{};
    if (!ReadRecord(payload, cmd)) {
        Log("RMT_GET_AUTHORIZE ignored: too short");
        return;
    }
    // One attempt per stamp: whatever the outcome, the next attempt needs a new firmware answer.
    const bool fresh = FHaveSeed;
    FHaveSeed = false;
    const QByteArray own = AuthDigest(FAuthSeed, FCfg.password);
    FAuthorized = fresh && std::memcmp(own.constData(), cmd.digest, 16) == 0;
    RES_RMT_GET_AUTHORIZE res{};
    res.Header = Header(ID_RES_RMT_GET_AUTHORIZE, sizeof(res));
    if (FAuthorized) {
        std::memcpy(res.digest, own.constData(), 16);
        ++FServed;
    } else {
        // The client's own digest with every bit turned over: it can never read as a match, and
        // it carries nothing of the password, so it cannot be replayed nor guessed against.
        for (size_t i = 0; i < sizeof(res.digest); ++i) {
            res.digest[i] = static_cast<uint8_t>(~cmd.digest[i]);
        }
        ResetSession();
        FHandshakeNotBefore = FNow + kWrongPasswordDelayMs;
    }
    Send(RecordBytes(res), false);
    Log(std::string("RMT_GET_AUTHORIZE") + (FAuthorized ? " -> authorized"
                                            : fresh     ? " -> wrong password"
                                                        : " -> refused: no fresh time stamp"));
}

void SimReceiver::Tick(int64_t nowMs) {
    if (nowMs < NextDue()) {
        FNow = nowMs; // nothing is due: the common case for a receiver looked at early
        return;
    }
    // Each stream keeps its own grid on the receiver's clock. A frame is measured and stamped at
    // its scheduled time even when the process gets to it late; after a stall of more than three
    // seconds the missed frames are skipped rather than sent in one lump.
    auto run = [&](int64_t& next, int period, auto&& build) {
        const int64_t step = std::max<int64_t>(1, std::lround(period * FCfg.slow));
        if (nowMs - next > 3000) {
            next += (nowMs - next) / step * step;
        }
        while (next <= nowMs) {
            FNow = next;
            Send(build(next), true);
            next += step;
        }
    };
    if (FBasicPeriod > 0) {
        run(FNextBasic, FBasicPeriod, [this](int64_t t) { return BasicFrame(t); });
    }
    if (FSignal != SignalKind::None) {
        run(FNextSignal, FSignalPeriod, [this](int64_t t) { return SignalFrame(t); });
    }
    if (FAuthorized && FBasicPeriod > 0) {
        run(FNextRds, 1000, [this](int64_t t) { return RdsFrame(t); });
    }
    FNow = nowMs;
    if (FFwPending && nowMs >= FHandshakeNotBefore) {
        FFwPending = false;
        Send(FwVerRecord(), false);
        Log("RMT_GET_FW_VER -> time stamp " + std::to_string(FAuthSeed) + " (held back)");
    }
}

int64_t SimReceiver::NextDue() const {
    int64_t due = std::numeric_limits<int64_t>::max();
    if (FBasicPeriod > 0) {
        due = std::min({due, FNextBasic, FNextRds});
    }
    if (FSignal != SignalKind::None) {
        due = std::min(due, FNextSignal);
    }
    if (FFwPending) {
        due = std::min(due, FHandshakeNotBefore);
    }
    return due;
}

E_ATT SimReceiver::AttenuationFor(E_ATT swAtt, double antennaDbuV) {
    if (swAtt < ATT_AUTO) {
        return swAtt;
    }
    // Automatic: the least attenuation that keeps the mixer out of overload.
    for (int a = ATT_OFF; a < ATT_30DB; ++a) {
        if (antennaDbuV - 10.0 * a <= 85.0) {
            return static_cast<E_ATT>(a);
        }
    }
    return ATT_30DB;
}

} // namespace vsim
