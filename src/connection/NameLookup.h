#pragma once
// Host-name lookups off the link loops: a lookup can take seconds when a name
// server is slow, and a loop serves every link. One thread, started on first use,
// answers them in turn; numeric addresses never come here.

#include <netinet/in.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

struct TNameLookup {
    std::string Host;
    std::string Port;
    // Set by the lookup thread once it has answered (release; read with acquire).
    std::atomic<bool> Done{false};
    int Result = 0; // getaddrinfo's code; 0 = found
    int Errno = 0;  // errno when Result is EAI_SYSTEM
    sockaddr_in Address{};
};

// Queues Lookup; OnDone runs on the lookup thread once Lookup->Done is set.
void StartNameLookup(std::shared_ptr<TNameLookup> Lookup, std::function<void()> OnDone);

// Fills Address from a dotted IPv4 address and a port; false when Host is not one.
bool NumericAddress(const std::string& Host, const std::string& Port, sockaddr_in& Address);
