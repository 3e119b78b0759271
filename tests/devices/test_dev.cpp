// The device object and the device window base: silent handling, parser
// resets, sending, the data tap, moving listeners between connections,
// windows and their requests.
#include "DevTestSupport.h"

#include "DeviceStore.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace devtest;

namespace {

struct DevFixture : ::testing::Test {
    CallLog log;
    DeviceObserver observer{&log};
    // The device owns the connections it is given; the fixture keeps a view
    // of each (null once the device freed it).
    std::unique_ptr<TConnTCPfun> ownConn = std::make_unique<TConnTCPfun>(false);
    std::unique_ptr<TConnTCPfun> ownConn2 = std::make_unique<TConnTCPfun>(false);
    QPointer<TConnTCPfun> conn = ownConn.get();
    QPointer<TConnTCPfun> conn2 = ownConn2.get();
    std::unique_ptr<TDev> dev = std::make_unique<TDev>();

    void SetUp() override {
        dev->SetPA(std::make_unique<TpaVantor>());
        dev->SetSilent(false);
        observer.Register(*dev);
    }
    void TearDown() override { dev.reset(); }

    TpaVantor* Parser() const { return static_cast<TpaVantor*>(dev->PA()); }
    static void Receive(TConn* c, const QByteArray& bytes) {
        c->OnData().Raise(c, bytes, static_cast<int32_t>(bytes.size()), 0.0, 1);
    }
    static void Report(TConn* c, TConnStatus status) { c->OnStatus().Raise(c, status); }
};

TEST_F(DevFixture, ANewDeviceIsSilentAndEmpty) {
    TDev fresh;
    EXPECT_TRUE(fresh.Silent());
    EXPECT_EQ(fresh.Conn(), nullptr);
    EXPECT_EQ(fresh.PA(), nullptr);
    EXPECT_EQ(fresh.Config(), nullptr);
    EXPECT_EQ(fresh.ExistingForm(), nullptr);
    EXPECT_EQ(fresh.LastStatus(), stUnknown);
    EXPECT_EQ(fresh.ID(), 0u);
    EXPECT_EQ(fresh.SubPos(), 0);
    EXPECT_FALSE(fresh.Connected());
}

TEST_F(DevFixture, ReceivedFramesReachPacketListenersInStreamOrder) {
    dev->SetConn(std::move(ownConn));
    log.calls.clear();
    Receive(conn.get(), Frame(Payload('a')) + Frame(Payload('b')));
    ASSERT_EQ(log.calls, (std::vector<std::string>{"packets:2"}));
    EXPECT_EQ(log.packets, (std::vector<QByteArray>{Payload('a'), Payload('b')}));
}

TEST_F(DevFixture, SilentDeviceDropsBytesAndKeepsStatusesToItself) {
    dev->SetConn(std::move(ownConn));
    Receive(conn.get(), Frame(Payload('a')).left(12)); // half a frame, while listening
    ASSERT_EQ(Parser()->InnerState(), vntData);
    dev->SetSilent(true);
    log.calls.clear();

    Receive(conn.get(), Frame(Payload('b')));
    Report(conn.get(), stDisconnected);

    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(dev->LastStatus(), stDisconnected);
    // The status still cleared the parser, and the silent bytes never reached it.
    EXPECT_EQ(Parser()->InnerState(), vntSig);
    EXPECT_EQ(Parser()->DataPos(), 0);

    dev->SetSilent(false);
    Receive(conn.get(), Frame(Payload('c')));
    EXPECT_EQ(log.packets, (std::vector<QByteArray>{Payload('c')}));
}

// Which statuses end a link as far as the parser is concerned.
class DevStatusClear : public DevFixture, public ::testing::WithParamInterface<TConnStatus> {};

TEST_P(DevStatusClear, LinkEndingStatusesForgetAHalfReceivedPacket) {
    const TConnStatus status = GetParam();
    const bool ends = status >= stDisconnected && status <= stInvalidConnectionParams;
    dev->SetConn(std::move(ownConn));
    Receive(conn.get(), Frame(Payload('a')).left(12));
    Report(conn.get(), status);
    EXPECT_EQ(dev->LastStatus(), status);
    EXPECT_EQ(log.Count(std::string("status:") + ConnStatusName(status)), 1u);
    // Only a status that ends the link makes the parser forget the half packet.
    EXPECT_EQ(Parser()->InnerState(), ends ? vntSig : vntData);

    // The next link's first packet is found either way: the parser tries every
    // signature, so a stale partial packet cannot swallow it. Behind a stale
    // one the stream is out of step, and the packet comes when the line goes
    // quiet.
    dev->SetQuietMs(10);
    dev->SetConn(std::move(ownConn2));
    Receive(conn2.get(), Frame(Payload('b')));
    if (ends) {
        EXPECT_EQ(log.packets, (std::vector<QByteArray>{Payload('b')}));
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !log.packets.empty(); }, 20000));
    EXPECT_EQ(log.packets, (std::vector<QByteArray>{Payload('b')}));
}

INSTANTIATE_TEST_SUITE_P(Statuses, DevStatusClear,
                         ::testing::Values(stConnecting, stConnected, stDisconnecting, stDisconnected,
                                           stNotConnected, stSocketError, stConnectTimeout,
                                           stConnectionRefused, stDisconnectedFromDevice, stUnableToConnect,
                                           stInvalidConnectionParams),
                         [](const ::testing::TestParamInfo<TConnStatus>& info) {
                             return std::string("st") + std::to_string(static_cast<int>(info.param));
                         });

TEST_F(DevFixture, PushCommandNeedsBothParserAndConnection) {
    int taps = 0;
    dev->SetOnDeviceData([&](TDev*, QByteArray&, bool& process, TDataDirection) {
        ++taps;
        process = true;
    });
    CallLog sendLog;
    RecordingForm watcher(&sendLog);
    conn->RegisterSendEvent(&watcher, &TCustomDeviceForm::OnSend);

    dev->PushCommand(FwRequestPayload(), true); // no connection yet
    EXPECT_EQ(taps, 0);

    dev->SetConn(std::move(ownConn));
    dev->SetPA(nullptr);
    dev->PushCommand(FwRequestPayload(), true); // no parser
    EXPECT_EQ(taps, 0);
    EXPECT_TRUE(sendLog.calls.empty());

    dev->SetPA(std::make_unique<TpaVantor>());
    dev->PushCommand(FwRequestPayload(), true);
    dev->PushCommand(QByteArray::fromHex("0102"), false);
    dev->PushCommand(QStringLiteral("\u00e9A"), false); // 8-bit text: E9 41
    EXPECT_EQ(taps, 3);
    EXPECT_EQ(sendLog.calls, (std::vector<std::string>{"form-send:dec0adde06003962010006000000",
                                                       "form-send:0102", "form-send:e941"}));
    conn->RegisterSendEvent(&watcher, &TCustomDeviceForm::OnSend);
}

TEST_F(DevFixture, DataTapSeesBothDirectionsAndDecidesWhatGoesOn) {
    dev->SetConn(std::move(ownConn));
    CallLog sendLog;
    RecordingForm watcher(&sendLog);
    conn->RegisterSendEvent(&watcher, &TCustomDeviceForm::OnSend);

    std::vector<std::pair<TDataDirection, QByteArray>> seen;
    bool pass = false;
    dev->SetOnDeviceData([&](TDev* sender, QByteArray& data, bool& process, TDataDirection dir) {
        EXPECT_EQ(sender, dev.get());
        EXPECT_FALSE(process); // arrives false: the tap decides
        seen.emplace_back(dir, data);
        if (dir == ddIncoming)
            data = Frame(Payload('z')); // replaced before parsing
        else
            data = QByteArray::fromHex("aa");
        process = pass;
    });

    Receive(conn.get(), Frame(Payload('a')));
    dev->PushCommand(FwRequestPayload(), true);
    EXPECT_TRUE(log.packets.empty());
    EXPECT_TRUE(sendLog.calls.empty());

    pass = true;
    Receive(conn.get(), Frame(Payload('a')));
    dev->PushCommand(FwRequestPayload(), true);
    EXPECT_EQ(log.packets, (std::vector<QByteArray>{Payload('z')}));
    EXPECT_EQ(sendLog.calls, (std::vector<std::string>{"form-send:aa"}));

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], std::make_pair(ddIncoming, Frame(Payload('a'))));
    EXPECT_EQ(seen[1], std::make_pair(ddOutgoing, Frame(FwRequestPayload())));
    conn->RegisterSendEvent(&watcher, &TCustomDeviceForm::OnSend);
}

TEST_F(DevFixture, ReplacingTheConnectionMovesDeviceAndWindowListenersThenFreesTheOldOne) {
    dev->SetForm(TDeviceViewPtr(new RecordingForm(&log)));
    dev->SetConn(std::move(ownConn));
    EXPECT_EQ(conn->OnData().Count(), 2u);   // device and window
    EXPECT_EQ(conn->OnSend().Count(), 1u);   // window
    EXPECT_EQ(conn->OnStatus().Count(), 1u); // device

    // At each announcement: the current connection, the listeners left on the
    // old one and those already on the new one. The old connection is still
    // current while daChangeConnection is announced.
    struct Seen {
        TdAction action;
        TConn* current;
        size_t oldListeners;
        size_t newData;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    TConnTCPfun* old = conn.data();
    TConnTCPfun* fresh = conn2.data();
    dev->SetOnDeviceAction(TDeviceActionListener::Callable(this, "seen", [&](TDev* d, TdAction a) {
        seen.push_back({a, d->Conn(), old->OnData().Count() + old->OnSend().Count() + old->OnStatus().Count(),
                        fresh->OnData().Count()});
    }));
    dev->SetConn(std::move(ownConn2));
    EXPECT_EQ(seen, (std::vector<Seen>{{daChangeConnection, old, 0, 0}, {daConnectionChanged, fresh, 0, 2}}));
    EXPECT_TRUE(conn.isNull()) << "the device frees the connection it let go";
    EXPECT_EQ(conn2->OnData().Count(), 2u);
    EXPECT_EQ(conn2->OnSend().Count(), 1u);
    EXPECT_EQ(conn2->OnStatus().Count(), 1u);

    log.calls.clear();
    Receive(conn2.get(), Frame(Payload('b')));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"packets:1", "form-packets:1", "form-data"}));
}

TEST_F(DevFixture, SettingTheSameConnectionParserOrWindowAnnouncesNothing) {
    dev->SetConn(std::move(ownConn));
    auto* form = new RecordingForm(&log);
    dev->SetForm(TDeviceViewPtr(form));
    log.calls.clear();

    dev->SetConn(nullptr);
    dev->SetPA(std::unique_ptr<TProtocolAutomata>(dev->PA()));
    dev->SetForm(TDeviceViewPtr(form));
    dev->SetForm(nullptr);
    dev->SetSilent(false);
    dev->SetSubPos(0);
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(dev->Conn(), conn.get());
    EXPECT_EQ(dev->ExistingForm(), form);
    EXPECT_NE(dev->PA(), nullptr);
    EXPECT_EQ(conn->OnData().Count(), 2u); // still exactly one registration each
}

TEST_F(DevFixture, EveryChangeIsAnnouncedOnceAndInOrder) {
    log.calls.clear();
    dev->SetSilent(true);
    dev->SetSubPos(4);
    dev->SetPA(std::make_unique<TpaVantor>());
    dev->SetConn(std::move(ownConn));
    auto config = std::make_unique<TDeviceConfig>();
    GetDefaultDeviceConfig(*config);
    dev->SetConfig(std::move(config));
    // Changed in place and set again: announced again.
    dev->Config()->TCPPort = 5000;
    dev->SetConfig(*dev->Config());
    const int32_t port = dev->Config()->TCPPort;
    EXPECT_EQ(port, 5000);
    dev->Connect();
    dev->Disconnect();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"action:3", "action:8", "action:6", "action:4", "action:5",
                                                   "action:9", "action:9", "action:1", "action:2"}));
}

TEST_F(DevFixture, RegisteringTheSameListenerTwiceUnregistersIt) {
    dev->SetConn(std::move(ownConn));
    log.calls.clear();
    observer.Register(*dev); // second registration: all three gone
    Report(conn.get(), stConnected);
    Receive(conn.get(), Frame(Payload('a')));
    dev->SetSubPos(1);
    EXPECT_TRUE(log.calls.empty());
    observer.Register(*dev); // third: back again, in a new entry
    Report(conn.get(), stConnected);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"status:Connected"}));
    EXPECT_EQ(dev->OnDeviceStatus().Size(), 2u);
}

TEST_F(DevFixture, FormIsMadeOnceByTheFactoryAndAttached) {
    EXPECT_EQ(dev->Form(), nullptr); // no factory: no window, no crash
    int made = 0;
    dev->SetOnNewForm([&](TDev* sender) {
        ++made;
        EXPECT_EQ(sender, dev.get());
        return TDeviceViewPtr(new RecordingForm(&log));
    });
    log.calls.clear();
    TCustomDeviceForm* form = FormOf(dev->Form());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(dev->Form(), form);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(form->Device(), dev.get());
    EXPECT_EQ(log.Count("action:7"), 1u);
    EXPECT_EQ(log.Count("form-action:7"), 1u); // the window hears its own attachment

    dev->SetConn(std::move(ownConn));
    log.calls.clear();
    Report(conn.get(), stConnected);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"status:Connected", "form-status:Connected"}));
}

// A window that lets go of its device while it cleans up, before its own
// destruction, as a real device window does when it closes for good.
class EarlyDetachingForm : public RecordingForm {
public:
    using RecordingForm::RecordingForm;
    void CleanUp() override { SetDevice(nullptr); }
};

TEST_F(DevFixture, ReplacedOrDestroyedWindowsLetGoOfTheDevice) {
    dev->SetConn(std::move(ownConn));
    QPointer<TCustomDeviceForm> first = new RecordingForm(&log);
    dev->SetForm(TDeviceViewPtr(first.data()));
    dev->SetForm(TDeviceViewPtr(new RecordingForm(&log)));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(conn->OnData().Count(), 2u);
    EXPECT_EQ(dev->OnDeviceAction().Count(), 2u); // observer and the current window

    // Windows closed for good by another path than the device's; the device
    // must not free them a second time when it goes (ASan watches).
    for (int early = 0; early < 2; ++early) {
        if (early)
            dev->SetForm(TDeviceViewPtr(new EarlyDetachingForm(&log)));
        QPointer<TCustomDeviceForm> form = FormOf(dev->ExistingForm());
        ASSERT_FALSE(form.isNull());
        form->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(form.isNull());
        EXPECT_EQ(dev->ExistingForm(), nullptr);
        EXPECT_EQ(conn->OnData().Count(), 1u);
        EXPECT_EQ(dev->OnDeviceAction().Count(), 1u);
    }
}

TEST_F(DevFixture, DestroyingTheDeviceClosesItsWindowThenFreesItsConnection) {
    dev->SetConn(std::move(ownConn));
    QPointer<TCustomDeviceForm> form = new RecordingForm(&log);
    dev->SetForm(TDeviceViewPtr(form.data()));
    form->show();
    // When the window goes, the connection is still there; nothing of the
    // device listens to it any more.
    size_t listenersWhenTheWindowWent = 99;
    QObject::connect(form.data(), &QObject::destroyed, [&] {
        if (!conn.isNull())
            listenersWhenTheWindowWent = conn->OnData().Count() + conn->OnSend().Count();
    });
    dev.reset();
    EXPECT_TRUE(form.isNull());
    EXPECT_EQ(listenersWhenTheWindowWent, 1u) << "only the device's own data listener is left then";
    EXPECT_TRUE(conn.isNull());
}

// Stands in for the main window's answer to window requests.
struct RequestAnswerer {
    TDM* dm = nullptr;
    std::vector<std::pair<int32_t, TDeviceFormRequestSubject>> seen;
    void OnFormRequest(const TDeviceFormRequestSubject& subject, int32_t kind) {
        seen.emplace_back(kind, subject);
        if (kind == dfrStoreDevice && std::holds_alternative<TDev*>(subject) && std::get<TDev*>(subject))
            dm->UpdateDevice(*std::get<TDev*>(subject));
    }
};

TEST_F(DevFixture, StoreRequestStoresTheWindowsDevice) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDM dm(dir.path());
    auto config = std::make_unique<TDeviceConfig>();
    std::memset(static_cast<void*>(config.get()), 0, sizeof(TDeviceConfig));
    GetDefaultDeviceConfig(*config);
    config->Name.SetText(QStringLiteral("Tower"));
    dev->SetConfig(std::move(config));
    ASSERT_TRUE(dm.AddDevice(*dev));

    RequestAnswerer main;
    main.dm = &dm;
    auto* form = new RecordingForm(&log);
    form->SetOnRequest(&main, &RequestAnswerer::OnFormRequest);
    form->SetOnRequest(&main, &RequestAnswerer::OnFormRequest); // kept once, never toggled away
    dev->SetForm(TDeviceViewPtr(form));

    dev->Config()->Presets[0].Freq = 99900;
    form->Request(dfrStoreDevice);
    ASSERT_EQ(main.seen.size(), 1u);
    EXPECT_EQ(std::get<TDev*>(main.seen[0].second), dev.get());
    const TDeviceDescr* stored = dm.GetDevice(dm.FindDevice(static_cast<int32_t>(dev->ID())));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Config, DeviceConfigToBytes(*dev->Config()));

    // A chart request names the chart, not the device.
    QObject chart;
    form->Request(dfrDrawLogo, &chart);
    ASSERT_EQ(main.seen.size(), 2u);
    EXPECT_EQ(std::get<QObject*>(main.seen[1].second), &chart);
    dm.DiscardDB();
}

} // namespace

namespace {

// Over a real loopback link: connect, a packet cut off by the operator's
// disconnect, and the next link's first packet.
TEST(DevLink, DisconnectEndsTheLinkAndTheNextLinkStartsClean) {
    LoopbackReceiver rx;
    CallLog log;
    DeviceObserver observer(&log);
    auto conn = QuickTcp(false);
    conn->SetProperties(rx.Properties());
    auto dev = std::make_unique<TDev>();
    dev->SetPA(std::make_unique<TpaVantor>());
    dev->SetSilent(false);
    dev->SetConn(std::move(conn));
    observer.Register(*dev);

    dev->Disconnect(); // not connected: announced, the connection is not asked
    dev->Connect();
    ASSERT_TRUE(rx.WaitForClient());
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Count("status:Connected") == 1; }, 10000));
    EXPECT_TRUE(dev->Connected());

    rx.Send(Frame(Payload('a')).left(15));
    rx.Client()->flush();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return static_cast<TpaVantor*>(dev->PA())->InnerState() == vntData; }, 10000));
    dev->Disconnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Count("status:Disconnected") == 1; }, 10000));
    EXPECT_FALSE(dev->Connected());
    EXPECT_EQ(dev->LastStatus(), stDisconnected);
    EXPECT_EQ(log.Count("status:Not Connected"), 0u); // the first Disconnect never reached the link
    EXPECT_EQ(log.Count("action:2"), 2u);

    QTcpSocket* firstClient = rx.Client();
    dev->Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return log.Count("status:Connected") == 2; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rx.Client() != nullptr && rx.Client() != firstClient; }, 10000));
    rx.Send(Frame(Payload('b')));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.packets.empty(); }, 10000));
    EXPECT_EQ(log.packets, (std::vector<QByteArray>{Payload('b')}));
    dev.reset();
}

} // namespace
