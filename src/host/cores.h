// The cores a job may spread over.
#pragma once

namespace quorel {

// The cores this process may run on: its CPU affinity set (taskset, a
// container's cpuset), else every core the system reports; at least 1.
unsigned AvailableCores();

}  // namespace quorel
