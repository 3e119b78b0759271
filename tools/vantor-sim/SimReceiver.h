// The receiver's side of the protocol for one simulated receiver: authorization, set-up records,
// tuning and switches, and the periodic basic, signal and RDS frames, built from the air.
// Time comes in from the caller (milliseconds of a monotonic clock), so tests and the benchmark
// can drive it without waiting.
#pragma once

#include "Air.h"
#include "Misbehaviour.h"
#include "VantorCommands.h"
#include "VantorParser.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <string>

namespace vsim {

// MPX power per ITU-R BS.412: the mean power of the composite over the last 60 s, in dB
// relative to a sine deviating +-19 kHz.
class MpxPowerMeter {
public:
    static constexpr int64_t kWindowMs = 60000;
    // Adds the squared deviation (kHz^2) summed over `samples` samples measured up to nowMs.
    void Add(int64_t nowMs, double sumSq, int64_t samples);
    void Clear();
    // dBr over the window ending at nowMs; -99.9 while nothing has been measured.
    [[nodiscard]] double Dbr(int64_t nowMs);

private:
    struct Entry {
        int64_t ms;
        double sumSq;
        int64_t samples;
    };
    std::deque<Entry> FEntries;
    double FSum = 0;
    int64_t FSamples = 0;
};

struct ReceiverConfig {
    std::string name = "127.0.0.1:1234"; // shown in log lines
    QByteArray password = "0000";        // checked by the authorization
    double slow = 1.0;                   // frames come this many times slower than asked
    uint64_t seed = 1;
    bool verbose = false;
    uint32_t ipAddr = 0x7F000001; // reported in the set-up record
    uint16_t port = 1234;
    // >= 0: the receiver's clock reads UTC, this many milliseconds since the epoch at the
    // caller's time 0 (a simulator run on a virtual clock); otherwise it has been running
    // since some moment in its first days.
    int64_t clockStartUtcMs = -1;
};

// The receiver's switches, as echoed in every basic frame.
struct ReceiverSwitches {
    int32_t frequency = 98500;
    E_DMPH deemphasis = DMPH_50;
    E_SCA sca = SCA_57;
    E_SWSTEREO stereo = SWSTEREO_STEREO;
    E_SINPUT input = SINPUT_RF;
    E_ATT swAtt = ATT_OFF;
    E_RDSMODE rdsMode = RDSMODE_RDS;
};

class SimReceiver {
public:
    // Called for every frame to send; periodic frames (basic, signal, RDS) are flagged, answers not.
    using FrameSink = std::function<void(const QByteArray& frame, bool periodic)>;
    using LogSink = std::function<void(const std::string& line)>;

    SimReceiver(Air& air, ReceiverConfig config, int64_t nowMs);

    void SetFrameSink(FrameSink sink) { FSink = std::move(sink); }
    void SetLogSink(LogSink sink) { FLog = std::move(sink); }

    // A client connected (or the serial line was opened): a fresh session, switches kept.
    void StartSession(int64_t nowMs);
    // The client went away: streams stop, authorization is forgotten.
    void EndSession();

    // Bytes received from the client. A request cut off by more than half a second of silence is
    // forgotten, so a client that went away mid-request does not spoil the next one.
    void Feed(const uint8_t* data, int count, int64_t nowMs);
    // Sends every periodic frame that is due at nowMs.
    void Tick(int64_t nowMs);
    // When the next periodic frame (or a held-back answer) is due, or max() when nothing is.
    [[nodiscard]] int64_t NextDue() const;
    // Whether periodic frames run for this session.
    [[nodiscard]] bool Streaming() const { return FBasicPeriod > 0 || FSignal != SignalKind::None; }
    // Counts the requests carried out for an authorized client, the authorization included: a
    // client that makes this move is using the receiver, not just holding it.
    [[nodiscard]] uint64_t Served() const { return FServed; }

    // After a wrong password the next firmware answer (which brings the next time stamp, and
    // so the next attempt) is held back this long: guessing costs a second a guess.
    static constexpr int64_t kWrongPasswordDelayMs = 1000;

    // What a scenario has the station (as this receiver hears it) do wrong from now on; the
    // link's part is the server's.
    void SetMisbehaviour(const Misbehaviour& m) { FMis = m; }
    [[nodiscard]] const Misbehaviour& CurrentMisbehaviour() const { return FMis; }

    // State, for tests and logging.
    [[nodiscard]] const ReceiverSwitches& Switches() const { return FSw; }
    [[nodiscard]] bool Authorized() const { return FAuthorized; }
    [[nodiscard]] int64_t ClockMs(int64_t nowMs) const { return nowMs + FClockOffset; }
    [[nodiscard]] int BasicPeriodMs() const { return FBasicPeriod; }
    [[nodiscard]] int SignalPeriodMs() const { return FSignalPeriod; }

    // Attenuation in use (never ATT_AUTO) for an antenna level.
    [[nodiscard]] static E_ATT AttenuationFor(E_ATT swAtt, double antennaDbuV);

private:
    // What the receiver hears right now.
    struct Reception {
        StationSynth* synth = nullptr;
        const Station* station = nullptr; // nullptr on an empty channel or at the MPX input
        double antennaDbuV = 0;           // RF level at the antenna
        double levelDbuV = 0;             // after the attenuator
        E_ATT att = ATT_OFF;
        double multipath = 0;
        bool rdsOk = false;
    };
    enum class SignalKind { None, Fft, Scope };

    // Stops the streams and forgets the authorization; the parser keeps its state.
    void ResetSession();
    void OnPackets(const TChange* changes, int count);
    void HandleCommand(const QByteArray& payload);
    void Authorize(const QByteArray& payload);
    void Send(const QByteArray& payload, bool periodic);
    void Log(const std::string& line) const;
    void Retune();
    [[nodiscard]] Reception Receive(int64_t nowMs);
    [[nodiscard]] double AmbientDbuV(int32_t freqKHz) const;

    // Frame builders (SimReceiver_Frames.cpp, SimReceiver_Signal.cpp).
    [[nodiscard]] TResponseHeader Header(uint16_t id, uint16_t len) const;
    [[nodiscard]] QByteArray FwVerRecord();
    [[nodiscard]] QByteArray NvRecord() const;
    [[nodiscard]] QByteArray NvcRecord() const;
    [[nodiscard]] QByteArray BasicFrame(int64_t nowMs);
    [[nodiscard]] QByteArray RdsFrame(int64_t nowMs);
    [[nodiscard]] QByteArray SignalFrame(int64_t nowMs);
    void SpectrumFrame(RES_RMT_PER_SIGNAL& rec, const Reception& rx);
    void ScopeFrame(RES_RMT_PER_SIGNAL& rec, const Reception& rx);
    void IfSpectrum(RES_RMT_PER_SIGNAL& rec, const Reception& rx);
    // Demodulated audio at 48 kHz after the receiver's de-emphasis and stereo switch, kHz.
    void Audio(const Reception& rx, int n, float* left, float* right);

    Air& FAir;
    ReceiverConfig FCfg;
    FrameSink FSink;
    LogSink FLog;
    QByteArray FFrame; // the frame being handed to the sink, its room kept from frame to frame
    TpaVantor FParser;
    Rng FRng;
    int64_t FClockOffset = 0; // receiver clock = process clock + offset (it booted long ago)
    int64_t FNow = 0;
    int64_t FLastInput = 0; // when the last bytes came in

    ReceiverSwitches FSw;
    Misbehaviour FMis;

    // Session.
    bool FAuthorized = false;
    bool FHaveSeed = false; // the last stamp handed out has not been tried yet
    int64_t FAuthSeed = 0;
    int64_t FLastStamp = std::numeric_limits<int64_t>::min(); // last stamp handed out, ever
    int64_t FHandshakeNotBefore = 0; // after a wrong password: no new stamp before this
    bool FFwPending = false;         // a firmware request waits for that moment
    uint64_t FServed = 0;
    int FBasicPeriod = 0; // ms, 0 = off
    int64_t FNextBasic = 0;
    int64_t FLastBasicBlock = -1;
    const StationSynth* FLastBasicSynth = nullptr;
    SignalKind FSignal = SignalKind::None;
    E_SRC FSignalSource = SRC_MPX;
    E_FFTWIN FSignalWindow = FFTWIN_HAMM;
    int FSignalPeriod = 0; // ms, 0 = off
    int64_t FNextSignal = 0;
    int64_t FNextRds = 0;

    // Tuning state: measurements restart when the receiver hears something else.
    const StationSynth* FTunedSynth = nullptr;
    int64_t FTuneMs = 0;
    std::array<uint64_t, 16> FGroupsAtTune{};
    uint64_t FTextGroupsSeen = 0;
    bool FTextBSeen = false;
    std::string FRtA, FRtB;
    size_t FRtAShown = 0, FRtBShown = 0;
    MpxPowerMeter FPower;
    double FFading = 0; // slow RF level wander, dB
    double FMpathWander = 0;
    double FIfPhase = 0;
};

} // namespace vsim
