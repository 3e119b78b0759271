#pragma once
// Where the UI thread's time goes, event by event: with VANTOR_BENCH_EVENTS
// set, a widget benchmark runs under an application that times every
// outermost event it delivers and, at exit, prints to stderr the costliest
// kinds of event (receiver's class and event type) and the longest busy
// spans (events delivered back to back, less than 1 ms apart) with what
// filled them. A lag spike of the event loop is one such span.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaEnum>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

class TEventCostApplication : public QApplication {
public:
    TEventCostApplication(int& argc, char** argv) : QApplication(argc, argv) { FClock.start(); }
    ~TEventCostApplication() override { Report("the whole run"); }

    // What the next report covers starts now (a benchmark's measuring window).
    void Restart() {
        FSpan = {};
        FSpanEnd = 0;
        FLongSpans.clear();
        FKinds.clear();
    }
    // Prints what was noted since the start or the last Restart.
    void Report(const char* What) {
        CloseSpan();
        std::fprintf(stderr, "Costliest events (outermost) of %s:\n", What);
        PrintTop(FKinds, 15, "  ");
        for (const TSpan& s : FLongSpans) {
            std::fprintf(stderr, "Busy span of %.1f ms:\n", s.Ms);
            PrintTop(s.Parts, 6, "    ");
        }
        Restart();
    }

    bool notify(QObject* Receiver, QEvent* Event) override {
        if (FDepth > 0)
            return QApplication::notify(Receiver, Event);
        ++FDepth;
        const qint64 t0 = FClock.nsecsElapsed();
        const bool done = QApplication::notify(Receiver, Event);
        const qint64 t1 = FClock.nsecsElapsed();
        --FDepth;
        Note(KindOf(Receiver, Event), t0, t1);
        return done;
    }

private:
    struct TCost {
        long long Count = 0;
        double TotalMs = 0;
        double MaxMs = 0;
    };
    struct TSpan {
        double Ms = 0;
        std::map<std::string, TCost> Parts;
    };

    static std::string KindOf(QObject* Receiver, QEvent* Event) {
        // A timer's or a bare object's owner says more than its class.
        std::string name = Receiver->metaObject()->className();
        const bool plain = qobject_cast<QTimer*>(Receiver) != nullptr || name == "QObject";
        if (plain && Receiver->parent() != nullptr)
            name += std::string(" of ") + Receiver->parent()->metaObject()->className();
        if (!Receiver->objectName().isEmpty())
            name += " '" + Receiver->objectName().toStdString() + "'";
        const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(Event->type());
        return name + " " + (type != nullptr ? type : "?");
    }

    void Note(const std::string& Kind, qint64 T0, qint64 T1) {
        const double ms = static_cast<double>(T1 - T0) * 1e-6;
        Add(FKinds[Kind], ms);
        if (T0 - FSpanEnd > 1'000'000)
            CloseSpan();
        FSpan.Ms += static_cast<double>(T1 - std::max(T0, FSpanEnd)) * 1e-6;
        Add(FSpan.Parts[Kind], ms);
        FSpanEnd = T1;
    }

    static void Add(TCost& C, double Ms) {
        ++C.Count;
        C.TotalMs += Ms;
        C.MaxMs = std::max(C.MaxMs, Ms);
    }

    void CloseSpan() {
        if (FSpan.Ms >= 20) {
            FLongSpans.push_back(std::move(FSpan));
            std::sort(FLongSpans.begin(), FLongSpans.end(),
                      [](const TSpan& a, const TSpan& b) { return a.Ms > b.Ms; });
            if (FLongSpans.size() > 8)
                FLongSpans.pop_back();
        }
        FSpan = {};
    }

    static void PrintTop(const std::map<std::string, TCost>& Costs, size_t Top, const char* Indent) {
        std::vector<std::pair<std::string, TCost>> sorted(Costs.begin(), Costs.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.second.TotalMs > b.second.TotalMs; });
        for (size_t i = 0; i < std::min(Top, sorted.size()); ++i)
            std::fprintf(stderr, "%s%9.1f ms %8lld x  max %6.1f ms  %s\n", Indent, sorted[i].second.TotalMs,
                         sorted[i].second.Count, sorted[i].second.MaxMs, sorted[i].first.c_str());
    }

    QElapsedTimer FClock;
    int FDepth = 0;
    qint64 FSpanEnd = 0;
    TSpan FSpan;
    std::vector<TSpan> FLongSpans;
    std::map<std::string, TCost> FKinds;
};
