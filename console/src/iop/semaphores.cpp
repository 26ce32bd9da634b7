// The IOP's semaphores: a count up to a maximum, taken by WaitSema (the
// caller waiting while it is 0) and given back by SignalSema, which hands it
// to the longest waiter first.  Deleting one wakes its waiters with
// KE_WAIT_DELETE; a reboot forgets them all.
#include "iop/semaphores.h"

#include <cstdio>
#include <deque>
#include <map>
#include <utility>

#include <iop/kernel.h>

#include "iop/threadman.h"

namespace console::iop {
namespace {

struct Waiter {
    int thread_id;
    uint64_t token;
};

struct Sema {
    int count = 0;
    int max = 0;
    u32 attr = 0;
    std::deque<Waiter> waiters;
};

struct SemaphoreTable {
    std::map<int, Sema> semas;
    int next_sema_id = 1;
};

// Made on first use and never destroyed, as the threads' records are: a
// parked thread's stack may still refer to a semaphore at exit.
SemaphoreTable& Semaphores()
{
    static SemaphoreTable* table = new SemaphoreTable;
    return *table;
}

Sema* FindSema(int id)
{
    auto it = Semaphores().semas.find(id);
    return it == Semaphores().semas.end() ? nullptr : &it->second;
}

}  // namespace

void ForgetSemaphores(bool renumber)
{
    Semaphores().semas.clear();
    if (renumber)
        Semaphores().next_sema_id = 1;
}

std::string SemaphoreReport()
{
    const SemaphoreTable& k = Semaphores();
    std::string text = "; semaphores:";
    char line[200];
    if (k.semas.empty())
        text += " none";
    for (const auto& [id, s] : k.semas) {
        std::snprintf(line, sizeof line, " [#%d count %d/%d, %zu waiting]", id, s.count, s.max, s.waiters.size());
        text += line;
    }
    return text;
}

}  // namespace console::iop

// ---------------------------------------------------------------------------
// The kernel calls.

using namespace console::iop;

int CreateSema(iop_sema_t* param)
{
    ChargeCall();
    if (!param || param->initial < 0 || param->max < 1 || param->initial > param->max)
        return KE_ILLEGAL_SEMA;
    SemaphoreTable& k = Semaphores();
    int id = k.next_sema_id++;
    Sema s;
    s.count = param->initial;
    s.max = param->max;
    s.attr = param->attr;
    k.semas.emplace(id, std::move(s));
    return id;
}

int DeleteSema(int semid)
{
    ChargeCall();
    Sema* s = FindSema(semid);
    if (!s)
        return KE_UNKNOWN_SEMID;
    std::deque<Waiter> waiters = std::move(s->waiters);
    Semaphores().semas.erase(semid);
    for (const Waiter& w : waiters)
        Wake(w.thread_id, w.token, KE_WAIT_DELETE);
    Reschedule();
    return KE_OK;
}

static int Signal(int semid, bool reschedule)
{
    ChargeCall();
    Sema* s = FindSema(semid);
    if (!s)
        return KE_UNKNOWN_SEMID;
    if (!s->waiters.empty()) {
        Waiter w = s->waiters.front();
        s->waiters.pop_front();
        Wake(w.thread_id, w.token, KE_OK);
    } else if (s->count >= s->max) {
        return KE_SEMA_OVF;
    } else {
        ++s->count;
    }
    if (reschedule)
        Reschedule();
    return KE_OK;
}

int SignalSema(int semid)
{
    return Signal(semid, true);
}

int iSignalSema(int semid)
{
    return Signal(semid, false);
}

int WaitSema(int semid)
{
    ChargeCall();
    Sema* s = FindSema(semid);
    if (!s)
        return KE_UNKNOWN_SEMID;
    if (s->count > 0) {
        --s->count;
        Reschedule();
        return KE_OK;
    }
    const int thread_id = CallingThread("WaitSema");
    if (thread_id == 0)
        return KE_ILLEGAL_CONTEXT;
    uint64_t token = BeginWait(TSW_SEMA, semid);
    s->waiters.push_back(Waiter{thread_id, token});
    return FinishWait();
}

int PollSema(int semid)
{
    ChargeCall();
    Sema* s = FindSema(semid);
    if (!s)
        return KE_UNKNOWN_SEMID;
    if (s->count == 0)
        return KE_SEMA_ZERO;
    --s->count;
    return KE_OK;
}
