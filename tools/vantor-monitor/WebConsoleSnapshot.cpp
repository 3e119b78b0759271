/*
 * Keeps what the console knows of each receiver and turns it into immutable snapshots, then writes
 * their JSON. SetLink, ShowFrame, TakeRds and NoteAlarmEvent update one receiver's TState and mark
 * it dirty. Build then walks the states in ID order and makes a new TReceiverView only when the
 * content differs from the last one. It also counts links and alarms, and rebuilds the shared
 * groups list and the active-alarm JSON only when they changed. RdsViewOf decodes an RDS record
 * with its strings already escaped, and the Append*Json functions write a view's row, marker, live
 * part or full body through TJsonWriter.
 */
#include "WebConsoleSnapshot.h"

#include "BasicValues.h"
#include "FleetAlarms.h"
#include "RdsDecode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

// NaN stands for a reading that is absent, such as no frequency before a link's first frame or
// while the link is down.
constexpr double kNoReading = std::numeric_limits<double>::quiet_NaN();

// NaN never equals itself. Without the isnan test, two absent readings would count as a change,
// and Build would make a new view for an idle receiver every time.
bool SameReading(double A, double B) {
    return (std::isnan(A) && std::isnan(B)) || A == B;
}

// Infinite and NaN thresholds both become NaN, so a limit that is not a usable number is absent
// rather than infinite.
double UsableLimit(double Value) {
    return std::isfinite(Value) ? Value : kNoReading;
}

// "ON" / "OFF" of the RDS page as a flag; anything else is not told.
int SwitchFlag(const QString& Text) {
    if (Text == QLatin1String("ON"))
        return 1;
    if (Text == QLatin1String("OFF"))
        return 0;
    return -1;
}

// Gives the literal null when no clock time was received or the month, day, hour or minute is out
// of range; the year is not checked.
std::string ClockTimeJson(const LCD_RDS_CT& Ct) {
    if (Ct.isReceived == 0 || Ct.month < 1 || Ct.month > 12 || Ct.day < 1 || Ct.day > 31 || Ct.Hours > 23 ||
        Ct.Minutes > 59)
        return "null";
    // The 4A group's local time and offset: half hours, bit 5 west.
    const int halfHours = Ct.Offset & 0x1F;
    // A zero offset is always written "+00:00", never "-00:00". For example, Offset 0x23 gives
    // halfHours 3 with the west bit set, so "-01:30".
    const bool west = (Ct.Offset & 0x20) != 0 && halfHours != 0;
    const QString text = QString::asprintf(
        "%04u-%02u-%02uT%02u:%02u%c%02d:%02d", unsigned(Ct.year), unsigned(Ct.month), unsigned(Ct.day),
        unsigned(Ct.Hours), unsigned(Ct.Minutes), west ? '-' : '+', halfHours / 2, halfHours % 2 * 30);
    return JsonString(text);
}

// Only Critical maps to "alarm"; every other severity is written as "warning".
const char* SeverityKey(TAlarmKind Kind) {
    return SeverityOf(Kind) == TAlarmSeverity::Critical ? "alarm" : "warning";
}

// A row or marker shows only the first alarm, which is the worst since Alarms is kept worst first;
// with no alarms it writes null.
void AppendAlarmOfRow(TJsonWriter& W, const TReceiverContent& C) {
    if (C.Alarms.empty()) {
        W.Null();
        return;
    }
    const TAlarmView& a = C.Alarms.front();
    W.BeginObject()
        .Key("kind")
        .Latin1(AlarmKindKey(a.Kind))
        .Key("severity")
        .Latin1(SeverityKey(a.Kind))
        .Key("state")
        .Latin1(AlarmStateKey(a.State))
        .EndObject();
}

void AppendAlarmJson(TJsonWriter& W, const TReceiverStatic& S, const TAlarmView& A) {
    W.BeginObject()
        .Key("id")
        .Integer(S.Id)
        .Key("group")
        .Raw(S.Group)
        .Key("name")
        .Raw(S.Name)
        .Key("kind")
        .Latin1(AlarmKindKey(A.Kind))
        .Key("title")
        .Latin1(AlarmKindTitleText(A.Kind))
        .Key("severity")
        .Latin1(SeverityKey(A.Kind))
        .Key("state")
        .Latin1(AlarmStateKey(A.State))
        .Key("since");
    // Since 0 means the raise time is not known, which happens for an alarm active before any
    // Raised event was noted, so it is written as null.
    if (A.Since > 0)
        W.Integer(A.Since);
    else
        W.Null();
    W.EndObject();
}

void AppendMetersJson(TJsonWriter& W, const TMeterValues& M) {
    W.BeginObject();
    // Keys and values are paired by index over the first WEB_METER_COUNT meter entries.
    for (int m = 0; m < WEB_METER_COUNT; ++m)
        W.Key(kWebMeterKeys[m]).Number(M[size_t(m)]);
    W.EndObject();
}

// -1 (not told) becomes null, 0 becomes false, and any other value becomes true.
void AppendFlag(TJsonWriter& W, int Flag) {
    if (Flag < 0)
        W.Null();
    else
        W.Bool(Flag != 0);
}

void AppendRdsJson(TJsonWriter& W, const TRdsView* R) {
    // A null R writes the defaults: empty PI, PS, RT and call, and null pty, ptyName, ct, tp and
    // ta, with an empty AF list.
    static const TRdsView none;
    const TRdsView& r = R != nullptr ? *R : none;
    W.BeginObject().Key("pi").Raw(r.PIText).Key("ps").Raw(r.PS).Key("pty");
    if (r.Pty >= 0)
        W.Integer(r.Pty);
    else
        W.Null();
    W.Key("ptyName").Raw(r.PtyName).Key("rt").Raw(r.RT).Key("tp");
    AppendFlag(W, r.TP);
    W.Key("ta");
    AppendFlag(W, r.TA);
    W.Key("af").BeginArray();
    for (const double f : r.AF)
        W.Number(f, 1);
    W.EndArray().Key("ct").Raw(r.CT).Key("call").Raw(r.Call).EndObject();
}

void AppendAlarmsJson(TJsonWriter& W, const TReceiverView& V) {
    W.BeginArray();
    for (const TAlarmView& a : V.Content.Alarms)
        AppendAlarmJson(W, *V.Static, a);
    W.EndArray();
}

} // namespace

TRdsView RdsViewOf(const RES_RMT_PER_RDS& Record, E_RDSMODE Mode) {
    // The device window's decoder gives the texts as the operator reads them there.
    const TRdsTexts t = DecodeRds(Record, Mode, TRdsTexts::Cleared());
    const LCD_RDS_BASIC& basic = Record.RDSBasic;
    TRdsView v;
    v.PI = basic.PI;
    // The PI is written as four upper-case hex digits, for example 0xC201 becomes "C201".
    v.PIText = JsonString(QString::asprintf("%04X", static_cast<unsigned>(basic.PI)));
    v.PS = JsonString(t.PS);
    v.Pty = basic.PTY;
    v.PtyName = JsonString(PTYName(basic.PTY, Mode));
    // Radio text A is preferred; B is used only when A is empty.
    v.RT = JsonString(!t.RTA.isEmpty() ? t.RTA : t.RTB);
    v.TP = SwitchFlag(t.TP);
    v.TA = SwitchFlag(t.TA);
    // The frequencies of the list (the codes of the FM band); the codes that
    // say how many follow, fillers and long- or medium-wave ones are not.
    const LCD_RDS_AFL& afl = Record.RDSAFList;
    // At most 30 entries are read, whatever Total claims.
    const int total = std::min<int>(afl.Total, 30);
    bool lfmf = false;
    for (int i = 0; i < total; ++i) {
        const uint8_t code = afl.AFList[i].Frequency;
        // Only codes 1 to 204 become frequencies. 0 and codes above 204 (count codes, fillers,
        // 250) are skipped.
        if (!lfmf && code >= 1 && code <= 204)
            v.AF.push_back(AF2Freq(code).toDouble());
        // A 250 marks the next code as a long- or medium-wave one, so that code is skipped and the
        // marker then clears. For example, codes 225, 250, 10, 12 give only AF2Freq(12).
        lfmf = !lfmf && code == 250;
    }
    v.CT = ClockTimeJson(Record.RDSTime);
    // Call letters are filled in only in RBDS mode. A "----" from PIToUsCallSign is shown as an
    // empty string.
    if (Mode == RDSMODE_RBDS) {
        const QString call = PIToUsCallSign(basic.PI);
        v.Call = JsonString(call == QLatin1String("----") ? QString() : call);
    }
    return v;
}

const char* AlarmStateKey(TAlarmState State) {
    switch (State) {
    case TAlarmState::Active:
        return "active";
    case TAlarmState::Acknowledged:
        return "acknowledged";
    case TAlarmState::Held:
        return "held";
    }
    // A value outside the three cases falls back to "active".
    return "active";
}

// Both RDS pointers null, or both pointing to one object, counts as the same. Otherwise both must
// be set and hold equal views. Meter readings compare with NaN equal to NaN.
bool TReceiverContent::Same(const TReceiverContent& O) const {
    if (Link != O.Link || !SameReading(FreqMHz, O.FreqMHz) || Rbds != O.Rbds || Alarms != O.Alarms)
        return false;
    for (size_t m = 0; m < Meters.size(); ++m)
        if (!SameReading(Meters[m], O.Meters[m]))
            return false;
    if (Rds == O.Rds)
        return true;
    return Rds && O.Rds && *Rds == *O.Rds;
}

const TReceiverView* TConsoleSnapshot::Find(uint32_t Id) const {
    // lower_bound needs Receivers sorted by ID, which holds because Build pushes them in FStates'
    // key order.
    const auto it = std::lower_bound(Receivers.begin(), Receivers.end(), Id,
                                     [](const auto& V, uint32_t I) { return V->Static->Id < I; });
    return it != Receivers.end() && (*it)->Static->Id == Id ? it->get() : nullptr;
}

void AppendRowJson(TJsonWriter& W, const TReceiverView& V) {
    const TReceiverContent& c = V.Content;
    static const TRdsView none;
    const TRdsView& rds = c.Rds ? *c.Rds : none;
    W.BeginObject()
        .Key("id")
        .Integer(V.Static->Id)
        .Key("group")
        .Raw(V.Static->Group)
        .Key("name")
        .Raw(V.Static->Name)
        .Key("link")
        .Latin1(LinkStateName(c.Link))
        .Key("freq")
        .Number(c.FreqMHz)
        .Key("rf")
        .Number(c.Meters[0])
        .Key("dev")
        .Number(c.Meters[2])
        .Key("pilot")
        .Number(c.Meters[5])
        .Key("mpx")
        .Number(c.Meters[11])
        .Key("ps")
        .Raw(rds.PS)
        .Key("pi")
        .Raw(rds.PIText)
        .Key("call")
        .Raw(rds.Call)
        .Key("alarm");
    AppendAlarmOfRow(W, c);
    W.EndObject();
}

void AppendMarkerJson(TJsonWriter& W, const TReceiverView& V) {
    W.BeginObject()
        .Key("id")
        .Integer(V.Static->Id)
        .Key("name")
        .Raw(V.Static->Name)
        .Key("x")
        .Integer(V.Static->MapX)
        .Key("y")
        .Integer(V.Static->MapY)
        .Key("link")
        .Latin1(LinkStateName(V.Content.Link))
        .Key("alarm");
    AppendAlarmOfRow(W, V.Content);
    W.EndObject();
}

void AppendCountsJson(TJsonWriter& W, const TLinkCounts& C) {
    W.BeginObject()
        .Key("receiving")
        .Integer(C.Receiving)
        .Key("connecting")
        .Integer(C.Connecting)
        .Key("waiting")
        .Integer(C.Waiting)
        .Key("stopped")
        .Integer(C.Stopped)
        .Key("alarm")
        .Integer(C.Alarm)
        .Key("warning")
        .Integer(C.Warning)
        .EndObject();
}

void AppendReceiverLiveJson(TJsonWriter& W, const TReceiverView& V) {
    W.BeginObject().Key("link").Latin1(LinkStateName(V.Content.Link)).Key("meters");
    AppendMetersJson(W, V.Content.Meters);
    W.Key("rds");
    AppendRdsJson(W, V.Content.Rds.get());
    W.Key("alarms");
    AppendAlarmsJson(W, V);
    W.EndObject();
}

void AppendReceiverJson(TJsonWriter& W, const TReceiverView& V, std::string_view Events) {
    const TReceiverStatic& s = *V.Static;
    W.BeginObject()
        .Key("id")
        .Integer(s.Id)
        .Key("group")
        .Raw(s.Group)
        .Key("name")
        .Raw(s.Name)
        .Key("link")
        .Latin1(LinkStateName(V.Content.Link))
        .Key("freq")
        .Number(V.Content.FreqMHz)
        .Key("rbds")
        .Bool(V.Content.Rbds)
        .Key("meters");
    AppendMetersJson(W, V.Content.Meters);
    W.Key("limits")
        .BeginObject()
        .Key("dev")
        .Number(s.LimitDev)
        .Key("pilotLow")
        .Number(s.PilotLow)
        .Key("pilotHigh")
        .Number(s.PilotHigh)
        .Key("rfLow")
        .Number(s.RFLow)
        .EndObject();
    W.Key("rds");
    AppendRdsJson(W, V.Content.Rds.get());
    W.Key("alarms");
    AppendAlarmsJson(W, V);
    W.Key("events").Raw(Events).EndObject();
}

// Adding an ID that is already known resets its whole state: its raise times and last view are
// dropped, and it starts dirty. The static part is made once here and shared by every later view.
void TSnapshotBuilder::Add(const TMonitorTarget& Target) {
    auto s = std::make_shared<TReceiverStatic>();
    s->Id = Target.ID;
    s->GroupText = Target.Group;
    s->Name = JsonString(Target.Name);
    s->Group = JsonString(Target.Group);
    s->LimitDev = UsableLimit(Target.Config.MPXMin);
    s->PilotLow = UsableLimit(Target.Config.PILOTMin);
    s->PilotHigh = UsableLimit(Target.Config.PILOTMax);
    s->RFLow = UsableLimit(Target.Config.RFLow);
    s->MapX = Target.Config.MapX;
    s->MapY = Target.Config.MapY;
    TState& state = FStates[Target.ID];
    state = TState{};
    state.Static = std::move(s);
    // The frequency is absent until the first frame. The meters keep the NoMeterValues default
    // from TReceiverContent.
    state.Content.FreqMHz = kNoReading;
    FGroupsChanged = true;
}

QString TSnapshotBuilder::GroupOf(uint32_t Id) const {
    const auto it = FStates.find(Id);
    return it != FStates.end() ? it->second.Static->GroupText : QString();
}

// Unknown IDs are ignored, as in every update below.
void TSnapshotBuilder::SetLink(uint32_t Id, TLinkState Link) {
    const auto it = FStates.find(Id);
    if (it == FStates.end())
        return;
    TState& s = it->second;
    s.Content.Link = Link;
    s.Dirty = true;
    // A receiver not receiving has no readings, and no station to name;
    // the first frame of the next link brings them back.
    if (Link != TLinkState::Receiving) {
        s.Content.FreqMHz = kNoReading;
        s.Content.Meters = NoMeterValues();
        s.FrameSaysRds = false;
        s.RdsSeen.reset();
    }
}

void TSnapshotBuilder::ShowFrame(uint32_t Id, const RES_RMT_GET_PAR_BASIC& Record) {
    const auto it = FStates.find(Id);
    if (it == FStates.end())
        return;
    TState& s = it->second;
    // A frame the session still plays after the link went down is no reading.
    if (s.Content.Link != TLinkState::Connecting && s.Content.Link != TLinkState::Receiving)
        return;
    const TBasicValues v = BasicValuesOf(Record);
    // Hz to MHz: 98100000 Hz becomes 98.1.
    s.Content.FreqMHz = v.FrequencyHz / 1e6;
    s.Content.Meters = MeterValuesOf(v);
    s.Content.Rbds = Record.RBDSMode == RDSMODE_RBDS;
    // The mode is kept so that TakeRds decodes the next RDS record, and names its PTY, in the mode
    // this frame reported.
    s.Mode = Record.RBDSMode;
    s.FrameSaysRds = v.RDS;
    s.Dirty = true;
}

void TSnapshotBuilder::TakeRds(uint32_t Id, const RES_RMT_PER_RDS& Record) {
    const auto it = FStates.find(Id);
    if (it == FStates.end())
        return;
    TState& s = it->second;
    if (s.Content.Link != TLinkState::Connecting && s.Content.Link != TLinkState::Receiving)
        return;
    TRdsView view = RdsViewOf(Record, s.Mode);
    // An RDS record that decodes to the view already seen leaves the receiver clean, so repeated
    // records cost nothing at the next Build.
    if (s.RdsSeen && *s.RdsSeen == view)
        return;
    s.RdsSeen = std::make_shared<const TRdsView>(std::move(view));
    s.Dirty = true;
}

void TSnapshotBuilder::NoteAlarmEvent(const TFleetAlarmEvent& Event) {
    const auto it = FStates.find(Event.DeviceID);
    if (it == FStates.end())
        return;
    TState& s = it->second;
    // Only Raised and Cleared change the raise times. Every event marks the receiver dirty so that
    // Build reads its alarms again.
    if (Event.Event.Change == TAlarmChange::Raised)
        s.Raised[Event.Event.Kind] = Event.Event.UtcMs;
    else if (Event.Event.Change == TAlarmChange::Cleared)
        s.Raised.erase(Event.Event.Kind);
    s.Dirty = true;
}

std::vector<TAlarmView> TSnapshotBuilder::AlarmsOf(uint32_t Id, const TState& State,
                                                   const TFleetAlarms& Alarms) const {
    std::vector<TAlarmView> out;
    for (const TAlarmKind kind : Alarms.Active(Id)) {
        TAlarmView a;
        a.Kind = kind;
        // A held alarm is stale (no link, no reception to judge); the
        // monitor has no operator to acknowledge, the library may all the same.
        a.State = Alarms.Held(Id, kind)           ? TAlarmState::Held
                  : Alarms.Acknowledged(Id, kind) ? TAlarmState::Acknowledged
                                                  : TAlarmState::Active;
        const auto raised = State.Raised.find(kind);
        // With no Raised event noted for this kind, Since stays 0.
        a.Since = raised != State.Raised.end() ? raised->second : 0;
        out.push_back(a);
    }
    return out;
}

std::shared_ptr<const TConsoleSnapshot> TSnapshotBuilder::Build(int64_t Now, const TFleetAlarms* Alarms,
                                                                const TConsoleSnapshot* Previous) {
    auto snap = std::make_shared<TConsoleSnapshot>();
    snap->Now = Now;
    snap->Number = ++FNumber;
    snap->Receivers.reserve(FStates.size());
    // With no previous snapshot, the active-alarm JSON is always built.
    bool alarmsChanged = Previous == nullptr;
    for (auto& [id, s] : FStates) {
        // Receivers with alarms are looked at again even when clean, because their held or
        // acknowledged state is read from Alarms, which can change without a call to this builder.
        if (s.Dirty || !s.Content.Alarms.empty()) {
            // RDS is shown only while the link receives and the last frame says RDS. RdsSeen
            // itself is kept so that it shows again once both hold.
            s.Content.Rds = s.Content.Link == TLinkState::Receiving && s.FrameSaysRds ? s.RdsSeen : nullptr;
            std::vector<TAlarmView> alarms =
                Alarms != nullptr ? AlarmsOf(id, s, *Alarms) : std::vector<TAlarmView>{};
            if (alarms != s.Content.Alarms) {
                s.Content.Alarms = std::move(alarms);
                alarmsChanged = true;
            }
            s.Dirty = false;
            // When the content is unchanged, the previous view stays shared and its Version stays
            // the same. A new state starts dirty, so Last is set at its first Build.
            if (!s.Last || !s.Last->Content.Same(s.Content)) {
                auto view = std::make_shared<TReceiverView>();
                view->Version = ++FVersion;
                view->Static = s.Static;
                view->Content = s.Content;
                s.Last = std::move(view);
            }
        }
        const TReceiverContent& c = s.Last->Content;
        switch (c.Link) {
        case TLinkState::Receiving:
            ++snap->Counts.Receiving;
            break;
        case TLinkState::Connecting:
            ++snap->Counts.Connecting;
            break;
        case TLinkState::Waiting:
            ++snap->Counts.Waiting;
            break;
        case TLinkState::Stopped:
            ++snap->Counts.Stopped;
            break;
        }
        // Each receiver counts once, as an alarm or a warning, by its first (worst) alarm.
        if (!c.Alarms.empty())
            ++(SeverityOf(c.Alarms.front().Kind) == TAlarmSeverity::Critical ? snap->Counts.Alarm
                                                                             : snap->Counts.Warning);
        snap->Rbds = snap->Rbds || c.Rbds;
        snap->Receivers.push_back(s.Last);
    }
    // The groups array is rebuilt only after Add or when none exists yet. std::set sorts the names
    // and drops duplicates.
    if (FGroupsChanged || !FGroups) {
        std::set<QString> names;
        // A receiver whose group the store does not hold has none to filter by.
        for (const auto& [id, s] : FStates)
            if (!s.Static->GroupText.isEmpty())
                names.insert(s.Static->GroupText);
        std::string groups;
        TJsonWriter w(groups);
        w.BeginArray();
        for (const QString& n : names)
            w.String(n);
        w.EndArray();
        FGroups = std::make_shared<const std::string>(std::move(groups));
        FGroupsChanged = false;
    }
    snap->Groups = FGroups;
    if (alarmsChanged || !FActiveAlarms) {
        // Worst first; within a severity the newest raise first.
        std::vector<std::pair<const TReceiverView*, const TAlarmView*>> all;
        for (const auto& v : snap->Receivers)
            for (const TAlarmView& a : v->Content.Alarms)
                all.emplace_back(v.get(), &a);
        // Severities compare as their integer values, larger first. A Since of 0 sorts after every
        // known raise time of its severity. The stable sort keeps receiver ID order among ties.
        std::stable_sort(all.begin(), all.end(), [](const auto& A, const auto& B) {
            const int sa = static_cast<int>(SeverityOf(A.second->Kind));
            const int sb = static_cast<int>(SeverityOf(B.second->Kind));
            return sa != sb ? sa > sb : A.second->Since > B.second->Since;
        });
        std::string active;
        TJsonWriter w(active);
        w.BeginArray();
        for (const auto& [view, alarm] : all)
            AppendAlarmJson(w, *view->Static, *alarm);
        w.EndArray();
        FActiveAlarms = std::make_shared<const std::string>(std::move(active));
        // The version moves with each new ActiveAlarms string, so the snapshot's AlarmsVersion
        // shows that the string is new.
        ++FAlarmsVersion;
    }
    snap->ActiveAlarms = FActiveAlarms;
    snap->AlarmsVersion = FAlarmsVersion;
    return snap;
}
