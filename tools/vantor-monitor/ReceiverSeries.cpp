/*
 * Writes every tracked receiver's metrics as Prometheus text straight into a scrape's page. Add
 * builds a row per receiver, holding its escaped label text and its own counters and gauges, and
 * aims the row's TDeviceSeries pointers at them so the rest of the program sets values through
 * that struct. The kColumns, kCounterColumns and kAlarmColumns tables tie each family's name and
 * help to a TDeviceSeries member. AppendTo walks those tables family by family under a shared
 * lock, writing one line per receiver.
 */
#include "ReceiverSeries.h"

#include "FleetSelection.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

// One line of a family per receiver: the gauge a member of its series points at.
struct TGaugeColumn {
    const char* Name;
    const char* Help;
    const char* Channel; // the extra label of the audio levels, else null
    // Add points this member at the row's Gauges entry with the column's own index, and AppendTo
    // reads Gauges by that index, so a column's place in kColumns fixes its slot.
    prometheus::Gauge* TDeviceSeries::*Member;
};

// Consecutive columns of one name are one family (one HELP and TYPE).
constexpr TGaugeColumn kColumns[] = {
    {"vantor_receiver_up", "1 while the receiver sends measurements, else 0", nullptr, &TDeviceSeries::Up},
    {"vantor_tuned_frequency_hertz", "Frequency the receiver is tuned to", nullptr,
     &TDeviceSeries::Frequency},
    {"vantor_rf_level_dbuv", "RF level at the antenna input, dBuV", nullptr, &TDeviceSeries::RFLevel},
    {"vantor_multipath_ratio", "Multipath indication, 0 to 1", nullptr, &TDeviceSeries::Multipath},
    {"vantor_mpx_deviation_hertz", "Total MPX deviation", nullptr, &TDeviceSeries::Deviation},
    {"vantor_mpx_deviation_positive_hertz", "Positive MPX deviation peak", nullptr,
     &TDeviceSeries::DeviationPositive},
    {"vantor_mpx_deviation_negative_hertz", "Negative MPX deviation peak", nullptr,
     &TDeviceSeries::DeviationNegative},
    {"vantor_pilot_injection_hertz", "Deviation by the 19 kHz pilot", nullptr, &TDeviceSeries::Pilot},
    {"vantor_sca_injection_hertz", "Deviation by the SCA/RDS subcarrier", nullptr, &TDeviceSeries::SCA},
    {"vantor_audio_level_db", "Audio level by channel, dB", "left", &TDeviceSeries::AudioLeft},
    {"vantor_audio_level_db", "Audio level by channel, dB", "right", &TDeviceSeries::AudioRight},
    {"vantor_audio_level_db", "Audio level by channel, dB", "l_plus_r", &TDeviceSeries::AudioSum},
    {"vantor_audio_level_db", "Audio level by channel, dB", "l_minus_r", &TDeviceSeries::AudioDifference},
    {"vantor_mpx_power_dbr", "MPX power, dBr", nullptr, &TDeviceSeries::MPXPower},
    {"vantor_stereo", "1 while the pilot is detected", nullptr, &TDeviceSeries::Stereo},
    {"vantor_rds_present", "1 while RDS is received", nullptr, &TDeviceSeries::RDS},
    {"vantor_rds_pi", "RDS programme identification code; absent while no RDS is received", nullptr,
     &TDeviceSeries::PI},
    {"vantor_mpx_deviation_overshoot_ratio",
     "Share of the basic frames of the last 60 s at or over the deviation limit", nullptr,
     &TDeviceSeries::Overshoot},
    {"vantor_mpx_deviation_limit_hertz", "The device's MPX deviation limit (its MPX Min)", nullptr,
     &TDeviceSeries::DeviationLimit},
    {"vantor_pilot_injection_warning_hertz",
     "Pilot injection from which the device's pilot meter warns (its PILOT Min)", nullptr,
     &TDeviceSeries::PilotWarning},
    {"vantor_pilot_injection_limit_hertz",
     "Pilot injection from which the device's pilot meter shows red (its PILOT Max)", nullptr,
     &TDeviceSeries::PilotLimit},
    {"vantor_rf_level_low_dbuv", "RF level below which the device's RF meter shows low", nullptr,
     &TDeviceSeries::RFLow},
    {"vantor_receiver_last_frame_timestamp_seconds",
     "Unix time of the last basic frame received; absent before the first", nullptr,
     &TDeviceSeries::LastFrame},
};
// Keeps the table and each row's Gauges array the same length; a new column needs kGauges raised
// to match.
static_assert(std::size(kColumns) == TReceiverSeries::kGauges);

// The counters: one line per receiver.
struct TCounterColumn {
    const char* Name;
    const char* Help;
    prometheus::Counter* TDeviceSeries::*Member;
};
constexpr TCounterColumn kCounterColumns[] = {
    {"vantor_receiver_reconnects_total", "Reconnects made since the monitor started",
     &TDeviceSeries::Reconnects},
    {"vantor_receiver_frames_total", "Basic frames (measurements) received since the monitor started",
     &TDeviceSeries::Frames},
};
constexpr const char* kInfoName = "vantor_receiver_info";
constexpr const char* kInfoHelp = "The receiver's station (RDS PI as four hex digits and PS, empty without "
                                  "RDS) and firmware (empty until the receiver has told it); always 1";
// The alarm families: one line per receiver and kind.
struct TAlarmColumn {
    const char* Name;
    const char* Help;
    // Each alarm family has one gauge per alarm kind, indexed by the kind's number.
    std::array<prometheus::Gauge*, ALARM_KIND_COUNT> TDeviceSeries::*Member;
};
constexpr TAlarmColumn kAlarmColumns[] = {
    {"vantor_alarm_active",
     "1 while the receiver's alarm of the kind is raised (the desktop's raise and clear times), else 0",
     &TDeviceSeries::Alarms},
    {"vantor_alarm_held",
     "1 while the kind is held back as it stands (no link, or RF below the validity floor), else 0",
     &TDeviceSeries::AlarmsHeld},
    {"vantor_alarm_disabled",
     "1 while the kind is off for the receiver (a threshold that is no usable number), else 0",
     &TDeviceSeries::AlarmsDisabled},
};

// Every family is headed by its HELP and TYPE lines, e.g. # TYPE vantor_stereo gauge.
void AppendFamilyHead(std::string& Page, std::string_view Name, std::string_view Help,
                      std::string_view Type) {
    Page.append("# HELP ").append(Name).append(" ").append(Help).append("\n");
    Page.append("# TYPE ").append(Name).append(" ").append(Type).append("\n");
}

// Writes name{channel="left",device="...",group="...",id="..."} value; when a channel is given,
// its label comes before the receiver's labels.
void AppendSample(std::string& Page, std::string_view Name, const char* Channel, std::string_view Labels,
                  double Value) {
    // A reading nobody made is absent, not NaN (see TDeviceSeries).
    if (std::isnan(Value))
        return;
    Page.append(Name).append("{");
    if (Channel != nullptr)
        Page.append("channel=\"").append(Channel).append("\",");
    Page.append(Labels).append("} ");
    AppendSampleValue(Page, Value);
    Page.push_back('\n');
}

} // namespace

void AppendSampleValue(std::string& Page, double Value) {
    if (std::isnan(Value)) {
        Page.append("Nan");
        return;
    }
    if (std::isinf(Value)) {
        Page.append(Value < 0 ? "-Inf" : "+Inf");
        return;
    }
    // Without a precision, to_chars writes the shortest text that reads
    // back as exactly Value (fixed or exponent form, whichever is shorter).
    char text[32];
    // The shortest form of any double is well under 32 characters, so the buffer cannot run short.
    const auto end = std::to_chars(text, text + sizeof text, Value).ptr;
    Page.append(text, end);
}

void AppendLabelValue(std::string& Page, std::string_view Value) {
    // Every other character is copied as it is, so a device named Tx "North" is labelled Tx
    // \"North\".
    for (const char c : Value) {
        switch (c) {
        case '\\':
            Page.append("\\\\");
            break;
        case '"':
            Page.append("\\\"");
            break;
        case '\n':
            Page.append("\\n");
            break;
        default:
            Page.push_back(c);
        }
    }
}

TDeviceSeries& TReceiverSeries::Add(const TMonitorTarget& Target) {
    // The row is built before the lock is taken, so a scrape is held up only for the push_back.
    auto row = std::make_unique<TRow>();
    row->Labels.append("device=\"");
    AppendLabelValue(row->Labels, Target.Name.toStdString());
    row->Labels.append("\",group=\"");
    AppendLabelValue(row->Labels, Target.Group.toStdString());
    // The ID is written as decimal digits, which need no escaping.
    row->Labels.append("\",id=\"").append(std::to_string(Target.ID)).append("\"");
    // Series holds pointers into its own row. Rows live on the heap behind unique_ptr, so growing
    // FRows moves the pointers, not the rows, and these addresses stay put.
    row->Series.Reconnects = &row->Reconnects;
    row->Series.Frames = &row->Frames;
    row->Series.Info = &row->Info;
    for (size_t i = 0; i < kGauges; ++i)
        row->Series.*kColumns[i].Member = &row->Gauges[i];
    // Nothing measured yet, no frame yet: those lines are absent.
    ClearReadings(row->Series);
    // LastFrame is set to NaN as well, so its line stays out of the page until something sets it.
    row->Series.LastFrame->Set(std::numeric_limits<double>::quiet_NaN());
    for (size_t k = 0; k < ALARM_KIND_COUNT; ++k) {
        row->Series.Alarms[k] = &row->Alarms[k];
        row->Series.AlarmsHeld[k] = &row->AlarmsHeld[k];
        row->Series.AlarmsDisabled[k] = &row->AlarmsDisabled[k];
    }
    TDeviceSeries& series = row->Series;
    std::unique_lock lock(FMutex);
    FRows.push_back(std::move(row));
    // The reference stays valid after the lock is released, because it points into the heap row
    // rather than into FRows.
    return series;
}

// Counts a receiver as up only when its up gauge is exactly 1.0; 0 or NaN are not up.
void TReceiverSeries::Count(int& Monitored, int& Up) const {
    std::shared_lock lock(FMutex);
    Monitored = static_cast<int>(FRows.size());
    Up = 0;
    for (const auto& row : FRows)
        if (row->Series.Up->Value() == 1.0)
            ++Up;
}

void TReceiverSeries::AppendTo(std::string& Page) const {
    std::shared_lock lock(FMutex);
    // With no receivers the page gets no receiver families at all, not even their HELP lines.
    if (FRows.empty())
        return;
    // Families go out in a fixed order: counters, info, gauges, then alarms. Each family's lines
    // are contiguous, one per receiver, as the text format requires.
    for (const TCounterColumn& column : kCounterColumns) {
        AppendFamilyHead(Page, column.Name, column.Help, "counter");
        for (const auto& row : FRows)
            AppendSample(Page, column.Name, nullptr, row->Labels, (row->Series.*column.Member)->Value());
    }
    AppendFamilyHead(Page, kInfoName, kInfoHelp, "gauge");
    // Each info line carries the receiver's labels, then the labels TReceiverInfo gives, and
    // always the value 1.
    for (const auto& row : FRows)
        Page.append(kInfoName)
            .append("{")
            .append(row->Labels)
            .append(",")
            .append(row->Info.Labels())
            .append("} 1\n");
    std::string_view family;
    for (size_t i = 0; i < kGauges; ++i) {
        const TGaugeColumn& column = kColumns[i];
        // A head is written only when the name changes, so the four audio columns share one head
        // whose help is the first column's.
        if (family != column.Name) {
            family = column.Name;
            AppendFamilyHead(Page, column.Name, column.Help, "gauge");
        }
        // A gauge that is NaN for a receiver has no line, though the family's head is still
        // written.
        for (const auto& row : FRows)
            AppendSample(Page, column.Name, column.Channel, row->Labels, row->Gauges[i].Value());
    }
    // The kind after the receiver's labels, as the alert rules match it.
    for (const TAlarmColumn& column : kAlarmColumns) {
        AppendFamilyHead(Page, column.Name, column.Help, "gauge");
        for (const auto& row : FRows)
            for (size_t k = 0; k < ALARM_KIND_COUNT; ++k) {
                Page.append(column.Name).append("{").append(row->Labels).append(",kind=\"");
                Page.append(AlarmKindKey(static_cast<TAlarmKind>(k))).append("\"} ");
                AppendSampleValue(Page, (row->Series.*column.Member)[k]->Value());
                Page.push_back('\n');
            }
    }
}
