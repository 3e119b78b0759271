// The device manager: ownership, events and their order, groups, and the
// removal of devices whose connections are running.
#include "DevManager.h"
#include "DevTestSupport.h"
#include "LinkEngine.h"

#include <gtest/gtest.h>

#include <QThread>

using namespace devtest;

namespace {

struct ManagerEvents {
    std::vector<std::string> events;
    void Attach(TDevManager& m) {
        m.SetOnChange([this](TDevManager*) { events.push_back("change"); });
        m.SetOnUpdate([this](TDevManager*, TDev* d, TDevMgrUpdateAction a, TDeviceGroup* g) {
            std::string e = "update:" + std::to_string(a);
            if (d != nullptr)
                e += ":dev" + std::to_string(d->SubPos());
            if (g != nullptr)
                e += ":grp" + std::to_string(g->DBID());
            events.push_back(e);
        });
    }
};

std::unique_ptr<TDev> MakeDevice(int32_t subPos) {
    auto dev = std::make_unique<TDev>();
    dev->SetSubPos(subPos);
    dev->SetPA(std::make_unique<TpaVantor>());
    return dev;
}

TEST(DevManager, AddingTheSameDeviceTwiceKeepsOneEntryAndOneRegistration) {
    ManagerEvents ev;
    CallLog log;
    DeviceObserver main(&log);
    TDevManager mgr;
    ev.Attach(mgr);
    mgr.SetOnDeviceStatus(&main, &DeviceObserver::OnStatus);

    TDev* dev = MakeDevice(1).release();
    mgr.AddDevice(dev);
    mgr.AddDevice(dev);
    mgr.AddDevice(std::unique_ptr<TDev>(dev)); // the same object, already owned
    EXPECT_EQ(mgr.Count(), 1);
    EXPECT_EQ(ev.events, (std::vector<std::string>{"update:1:dev1", "change"}));

    // A second registration would have toggled the manager's listener away.
    auto* conn = new TConnTCPfun(false); // the device frees it
    dev->SetConn(std::unique_ptr<TConn>(conn));
    conn->OnStatus().Raise(conn, stConnected);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"status:Connected"}));
}

TEST(DevManager, AddedDevicesTakeTheManagersSilenceTapAndListeners) {
    CallLog log;
    DeviceObserver main(&log);
    TDevManager mgr;
    mgr.SetOnDeviceStatus(&main, &DeviceObserver::OnStatus);
    mgr.SetOnDeviceAction(&main, &DeviceObserver::OnAction);
    mgr.SetOnDevicePacket(&main, &DeviceObserver::OnPacket);
    int taps = 0;
    mgr.SetOnDeviceData([&](TDev*, QByteArray&, bool& process, TDataDirection) {
        ++taps;
        process = true;
    });
    EXPECT_FALSE(mgr.Silent());

    auto owned = MakeDevice(1);
    TDev* dev = owned.get();
    ASSERT_TRUE(dev->Silent());
    mgr.AddDevice(std::move(owned));
    EXPECT_FALSE(dev->Silent());
    EXPECT_EQ(log.calls, (std::vector<std::string>{}));

    auto* conn = new TConnTCPfun(false); // the device frees it
    dev->SetConn(std::unique_ptr<TConn>(conn));
    conn->OnStatus().Raise(conn, stConnected);
    const QByteArray frame = Frame(Payload('p'));
    conn->OnData().Raise(conn, frame, static_cast<int32_t>(frame.size()), 0.0, 1);
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"action:4", "action:5", "status:Connected", "packets:1"}));

    mgr.SetSilent(true);
    EXPECT_TRUE(dev->Silent());
    auto second = MakeDevice(2);
    TDev* dev2 = second.get();
    dev2->SetSilent(false);
    mgr.AddDevice(std::move(second));
    EXPECT_TRUE(dev2->Silent());
}

TEST(DevManager, UpdateAnnouncesAnEditOrAddsAnUnknownDevice) {
    ManagerEvents ev;
    TDevManager mgr;
    ev.Attach(mgr);
    TDev* dev = MakeDevice(3).release();
    mgr.UpdateDevice(dev);
    mgr.UpdateDevice(dev);
    EXPECT_EQ(mgr.Count(), 1);
    EXPECT_EQ(ev.events, (std::vector<std::string>{"update:1:dev3", "change", "update:2:dev3", "change"}));
}

TEST(DevManager, LookupsAnswerNullOrMinusOneOutsideTheLists) {
    TDevManager mgr;
    EXPECT_EQ(mgr.Count(), 0);
    EXPECT_EQ(mgr.Device(0), nullptr);
    mgr.AddDevice(MakeDevice(0));
    mgr.AddDevice(MakeDevice(1));
    EXPECT_NE(mgr.Device(1), nullptr);
    EXPECT_EQ(mgr.Device(mgr.Count()), nullptr);
    EXPECT_EQ(mgr.Device(-1), nullptr);
    TDev stranger;
    EXPECT_EQ(mgr.FindDevice(&stranger), -1);
    EXPECT_EQ(mgr.FindDevice(mgr.Device(1)), 1);

    auto* a = new TDeviceGroup(7, QStringLiteral("North"), 0);
    auto* b = new TDeviceGroup(7, QStringLiteral("Also 7"), 1);
    mgr.AddGroup(a);
    mgr.AddGroup(b);
    mgr.AddGroup(a);
    EXPECT_EQ(mgr.GroupCount(), 2);
    EXPECT_EQ(mgr.FindGroup(7), 0); // the first of two with the same identifier
    EXPECT_EQ(mgr.FindGroup(8), -1);
    EXPECT_EQ(mgr.FindGroup(b), 1);
    EXPECT_EQ(mgr.Group(mgr.GroupCount()), nullptr);
    EXPECT_EQ(mgr.Group(0)->Name(), QStringLiteral("North"));
}

TEST(DevManager, RemovingAGroupLeavesItsDevicesAlone) {
    ManagerEvents ev;
    TDevManager mgr;
    auto owned = MakeDevice(0);
    TDev* dev = owned.get();
    auto config = std::make_unique<TDeviceConfig>();
    GetDefaultDeviceConfig(*config);
    config->GID = 5;
    dev->SetConfig(std::move(config));
    mgr.AddDevice(std::move(owned));
    auto* group = new TDeviceGroup(5, QStringLiteral("South"), 0);
    mgr.AddGroup(group);

    ev.Attach(mgr);
    mgr.SetOnUpdate([&](TDevManager* m, TDev*, TDevMgrUpdateAction a, TDeviceGroup* g) {
        if (g == nullptr)
            return;
        // Announced while the group is still there.
        ev.events.push_back("update:" + std::to_string(a) + ":" + g->Name().toStdString() + ":" +
                            std::to_string(m->FindGroup(g)));
    });
    mgr.RemoveGroup(group);
    TDeviceGroup stranger;
    mgr.RemoveGroup(&stranger);
    EXPECT_EQ(ev.events, (std::vector<std::string>{"update:4:South:0", "change"}));
    EXPECT_EQ(mgr.GroupCount(), 0);
    EXPECT_EQ(mgr.Count(), 1);
    EXPECT_EQ(dev->Config()->GID, 5);
}

TEST(DevManager, ClearRemovesDevicesThenGroupsWithOneChange) {
    ManagerEvents ev;
    TDevManager mgr;
    for (int i = 0; i < 3; ++i)
        mgr.AddDevice(MakeDevice(i));
    mgr.AddGroup(new TDeviceGroup(1, QStringLiteral("A"), 0));
    mgr.AddGroup(new TDeviceGroup(2, QStringLiteral("B"), 1));
    ev.Attach(mgr);
    mgr.ClearDevices();
    EXPECT_EQ(ev.events, (std::vector<std::string>{"update:0:dev0", "update:0:dev1", "update:0:dev2",
                                                   "update:4:grp1", "update:4:grp2", "change"}));
    EXPECT_EQ(mgr.Count(), 0);
    EXPECT_EQ(mgr.GroupCount(), 0);
}

// A device with a running connection, a window, and listeners everywhere,
// each recording every call it gets.
struct ConnectedDevice {
    CallLog log;
    DeviceObserver main{&log};
    TDev* dev = nullptr;
    QPointer<TConnTCPfun> conn;
    QPointer<TCustomDeviceForm> form;
    // Links the shared loops served before the device connected; once it has gone,
    // the count is back there (its link no longer served).
    size_t linksBefore = 0;
    // Listeners still on the connection when its destruction began.
    size_t listenersAtEnd = 99;

    // A connection that notes, as its destruction begins, who still listens.
    class ObservedTcp : public TConnTCPfun {
    public:
        ObservedTcp(bool Silent, size_t* ListenersAtEnd) : TConnTCPfun(Silent), FAtEnd(ListenersAtEnd) {}
        ~ObservedTcp() override { *FAtEnd = OnData().Count() + OnSend().Count() + OnStatus().Count(); }

    private:
        size_t* FAtEnd;
    };

    void Build(TDevManager& mgr, LoopbackReceiver& rx) {
        mgr.SetOnDeviceStatus(&main, &DeviceObserver::OnStatus);
        mgr.SetOnDeviceAction(&main, &DeviceObserver::OnAction);
        mgr.SetOnDevicePacket(&main, &DeviceObserver::OnPacket);
        auto owned = MakeDevice(0);
        dev = owned.get();
        dev->SetOnNewForm([this](TDev*) { return TDeviceViewPtr(new RecordingForm(&log)); });
        mgr.AddDevice(std::move(owned));
        form = FormOf(dev->Form());

        // As the device window does when it connects.
        linksBefore = TLinkEngine::Instance().LinkCount();
        auto fresh = std::make_unique<ObservedTcp>(true, &listenersAtEnd);
        fresh->SetReconnectTimeout(10);
        fresh->SetPollInterval(5);
        fresh->SetProperties(rx.Properties());
        conn = fresh.get();
        dev->SetConn(std::move(fresh));
        conn->SetSilent(dev->Silent());
        dev->Connect();
    }
};

class DevManagerConnected : public ::testing::Test {
protected:
    LoopbackReceiver rx;
    ConnectedDevice cd;
    size_t callsAtRemoval = 0;
    bool changed = false;
    std::unique_ptr<TDevManager> mgr = std::make_unique<TDevManager>();

    // Connects and keeps frames flowing until both the device and the window
    // have seen some, so hand-overs are in flight when the device goes.
    void ConnectAndStream() {
        cd.Build(*mgr, rx);
        ASSERT_TRUE(rx.WaitForClient()) << ::testing::PrintToString(cd.log.calls);
        ASSERT_TRUE(QTest::qWaitFor([&] { return cd.dev->Connected(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (int i = 0; i < 20; ++i)
                    rx.Send(Frame(Payload('m', 200)));
                return cd.log.CountPrefix("form-packets:") > 3;
            },
            10000));
        EXPECT_GT(cd.log.Count("status:Connected"), 0u);
        EXPECT_GT(cd.log.Count("form-data"), 0u);
        for (int i = 0; i < 200; ++i)
            rx.Send(Frame(Payload('m', 200)));
        rx.Client()->flush();
    }

    // After the device has gone: the peer keeps talking and the event loop
    // keeps running, yet nobody of the device hears anything.
    void ExpectSilenceAfter(size_t callsAtRemoval) {
        EXPECT_TRUE(cd.conn.isNull());
        EXPECT_TRUE(cd.form.isNull());
        EXPECT_EQ(TLinkEngine::Instance().LinkCount(), cd.linksBefore);
        EXPECT_EQ(cd.listenersAtEnd, 0u);
        for (int i = 0; i < 50; ++i)
            rx.Send(Frame(Payload('x', 200)));
        QTest::qWait(50);
        const std::vector<std::string> after(cd.log.calls.begin() + static_cast<long>(callsAtRemoval),
                                             cd.log.calls.end());
        // A device that goes while connected first tells its listeners and its
        // window that it disconnects (so the window can say goodbye to the
        // receiver); then only the window's own end, from its destructor.
        EXPECT_EQ(after, (std::vector<std::string>{"action:2", "form-action:2", "form:destroyed"}));
    }
};

TEST_F(DevManagerConnected, RemovingAConnectedDeviceEndsItsThreadsAndSilencesEveryListener) {
    ConnectAndStream();
    mgr->SetOnUpdate([&](TDevManager*, TDev* d, TDevMgrUpdateAction a, TDeviceGroup*) {
        if (a == duaDevRemove && d == cd.dev)
            callsAtRemoval = cd.log.calls.size();
    });
    mgr->SetOnChange([&](TDevManager* m) {
        changed = true;
        EXPECT_EQ(m->Count(), 0);
        EXPECT_EQ(TLinkEngine::Instance().LinkCount(),
                  cd.linksBefore); // the connection is gone before the change is told
    });
    mgr->RemoveDevice(cd.dev);
    EXPECT_TRUE(changed);
    EXPECT_EQ(mgr->Count(), 0);
    ExpectSilenceAfter(callsAtRemoval);
}

TEST_F(DevManagerConnected, ClearingAndDestroyingTheManagerEndConnectionsToo) {
    ConnectAndStream();
    mgr->SetOnUpdate([&](TDevManager*, TDev*, TDevMgrUpdateAction a, TDeviceGroup*) {
        if (a == duaDevRemove)
            callsAtRemoval = cd.log.calls.size();
    });
    mgr.reset();
    ExpectSilenceAfter(callsAtRemoval);
}

} // namespace
