#pragma once
// The one place that knows the concrete transports: it makes a connection
// from typed parameters and tells whether an existing one can take them.
#include "Conn.h"
#include "ConnectionParams.h"

#include <memory>

// A new connection of the parameters' kind, with the parameters applied.
[[nodiscard]] std::unique_ptr<TConn> MakeConnection(const TConnectionParams& Params, bool Silent);
// Applies the parameters to a connection of their kind; false (and nothing
// changed) when the connection is of another kind.
[[nodiscard]] bool ApplyConnectionParams(TConn& Conn, const TConnectionParams& Params);
