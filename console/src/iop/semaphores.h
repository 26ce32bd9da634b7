// What the thread manager asks of the semaphores (semaphores.cpp).
#pragma once

#include <string>

namespace console::iop {

// Forgets every semaphore, their waiters with them; at a reboot
// (`renumber`) the next one made is numbered 1 again.
void ForgetSemaphores(bool renumber);

// "; semaphores:" and each semaphore's count and waiters, for the state
// report.
std::string SemaphoreReport();

}  // namespace console::iop
