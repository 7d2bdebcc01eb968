// Sends an answer the way the endpoint's fault says: whole, late, slowly,
// or cut off.
#pragma once

#include "connection.hpp"
#include "faults.hpp"
#include "stop_signal.hpp"
#include "sync_routes.hpp"

namespace qbt::sync_server {

// Writes `answer` to `connection` under `fault`. Returns true when the
// connection can take another request, false when it failed, was dropped
// by the fault, or the server is stopping.
bool send_answer(Connection& connection, const Answer& answer, const Fault& fault, StopSignal& stop);

}  // namespace qbt::sync_server
