/*
 * Checks TListenerList<int>: Toggle adds a listener keyed on object and method, or on owner and
 * tag for callables, and removes it when the same key is toggled again. Raise calls the listeners
 * in registration order. Listeners may change the list while it is being raised. A removed entry
 * stays behind as an empty slot, so Size counts slots while Count counts live listeners.
 */
#include "Listeners.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One shared log, so the order of calls across receivers shows.
struct TLog {
    std::vector<std::string> Calls;
};

struct TReceiver {
    std::string Name;
    TLog* Log;
    void A(int V) { Log->Calls.push_back(Name + ".A" + std::to_string(V)); }
    void B(int V) { Log->Calls.push_back(Name + ".B" + std::to_string(V)); }
};

// Lets a test register both a derived method and a base method on the same object.
struct TDerived : TReceiver {
    void C(int V) { Log->Calls.push_back(Name + ".C" + std::to_string(V)); }
};

using TList = TListenerList<int>;

TEST(Listeners, RegisteringTwiceUnregistersAndAThirdTimeAppendsANewEntry) {
    TLog log;
    TReceiver r{"r", &log};
    TList list;
    // Toggle returns true when it adds a listener and false when it removes one.
    EXPECT_TRUE(list.Toggle(&r, &TReceiver::A));
    EXPECT_FALSE(list.Toggle(&r, &TReceiver::A));
    list.Raise(1);
    EXPECT_TRUE(log.Calls.empty());
    EXPECT_TRUE(list.Toggle(&r, &TReceiver::A));
    EXPECT_EQ(list.Size(), 2u); // the emptied entry stays
    EXPECT_EQ(list.Count(), 1u);
    list.Raise(2);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"r.A2"}));
}

TEST(Listeners, CallsInListOrderAndKeysOnObjectAndMethod) {
    TLog log;
    TReceiver r1{"r1", &log};
    TReceiver r2{"r2", &log};
    TDerived d;
    d.Name = "d";
    d.Log = &log;
    TList list;
    list.Toggle(&r1, &TReceiver::B);
    list.Toggle(&r1, &TReceiver::A);
    list.Toggle(&r2, &TReceiver::A); // same method, other object: a listener of its own
    list.Toggle(&d, &TDerived::C);
    list.Toggle(&d, &TReceiver::A); // a base-class method on a derived object
    list.Raise(7);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"r1.B7", "r1.A7", "r2.A7", "d.C7", "d.A7"}));

    log.Calls.clear();
    list.Toggle(&r1, &TReceiver::A); // only r1.A goes
    list.Raise(8);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"r1.B8", "r2.A8", "d.C8", "d.A8"}));
}

TEST(Listeners, ListenersMayChangeTheListWhileItIsRaised) {
    TLog log;
    TReceiver late{"late", &log};
    TList list;
    int selfCalls = 0;
    const int tag = 0;
    // Fifty distinct addresses, so each appended callable gets a key of its own.
    int tags[50] = {};
    // Unregisters itself and registers another listener, which still runs in this pass.
    auto self = TListener<int>::Callable(&list, &tag, [&](int) {
        ++selfCalls;
        // The body is null, yet the owner and tag match self's key, so this toggle removes self.
        list.Toggle(TListener<int>::Callable(&list, &tag, nullptr));
        for (int i = 0; i < 50; ++i) { // enough appends to move the entries in memory
            list.Toggle(TListener<int>::Callable(&log, &tags[i], [](int) {}));
        }
        list.Toggle(&late, &TReceiver::A);
    });
    log.Calls.push_back("start");
    list.Toggle(self);
    list.Raise(3);
    list.Raise(4);
    // Self removed itself in the first pass, so the second Raise skips it; late was appended
    // during the first pass and still ran in it.
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(log.Calls, (std::vector<std::string>{"start", "late.A3", "late.A4"}));
}

TEST(Listeners, CallableKeysToggleByOwnerAndTag) {
    TList list;
    int calls = 0;
    const int tagA = 0;
    // tagA and tagB hold equal values but are distinct objects; the key uses their addresses.
    const int tagB = 0;
    list.Toggle(TListener<int>::Callable(&list, &tagA, [&](int) { ++calls; }));
    list.Toggle(TListener<int>::Callable(&list, &tagB, [&](int) { calls += 10; }));
    EXPECT_TRUE(list.Contains(TListenerKey::Tagged(&list, &tagA)));
    // A third callable with tagA removes the first one, whatever its body.
    list.Toggle(TListener<int>::Callable(&list, &tagA, [](int) {}));
    EXPECT_FALSE(list.Contains(TListenerKey::Tagged(&list, &tagA)));
    list.Raise(0);
    EXPECT_EQ(calls, 10);
}

} // namespace
