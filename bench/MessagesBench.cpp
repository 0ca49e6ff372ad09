// Cost of the message queues and waits that every cross-thread hand-off uses.
#include "sys/Messages.h"
#include "sys/SyncObjs.h"
#include "sys/Thread.h"
#include "sys/WinMessages.h"
#include "transport/core/MessagesManager.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <atomic>
#include <thread>

static void BM_PostAndProcess(benchmark::State& state) {
    const int batch = int(state.range(0));
    long handled = 0;
    TWindowTarget window([&](UINT, WPARAM, LPARAM) -> LRESULT { return ++handled; });
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) PostMessage(window.Handle(), WM_USER, 0, i);
        ProcessMessages();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(BM_PostAndProcess)->Arg(1)->Arg(64)->Arg(1024);

static void BM_SendAcrossThreads(benchmark::State& state) {
    std::atomic<TWindowTarget*> window{nullptr};
    std::atomic<DWORD> ownerId{0};
    std::thread owner([&] {
        TWindowTarget w([](UINT, WPARAM wParam, LPARAM) -> LRESULT { return LRESULT(wParam); });
        ownerId = GetCurrentThreadId();
        window = &w;
        RunMessageLoop();
    });
    while (!window.load()) std::this_thread::yield();
    for (auto _ : state) benchmark::DoNotOptimize(SendMessage(window.load(), WM_USER, 1, 0));
    PostThreadMessage(ownerId.load(), WM_QUIT, 0, 0);
    owner.join();
}
BENCHMARK(BM_SendAcrossThreads);

static void BM_EventSetWait(benchmark::State& state) {
    TEvent event(false, false);
    for (auto _ : state) {
        event.SetEvent();
        benchmark::DoNotOptimize(event.WaitFor(INFINITE));
    }
}
BENCHMARK(BM_EventSetWait);

static void BM_SynchronizeFromWorker(benchmark::State& state) {
    // The main thread serves requests in CheckSynchronize while a worker issues them.
    std::atomic<bool> stop{false};
    std::atomic<long> served{0};
    std::thread worker([&] {
        while (!stop.load()) TThread::Synchronize(nullptr, [&] { ++served; });
    });
    for (auto _ : state) CheckSynchronize(100);
    stop = true;
    while (CheckSynchronize(10)) {
    }
    worker.join();
    state.SetItemsProcessed(served.load());
}
BENCHMARK(BM_SynchronizeFromWorker);

// The message pool as socket threads and their callers use it at once: each
// benchmark thread takes messages, sends them to its own plug, receives and
// gives them back, all threads on one manager.
static void BM_PoolTrafficPerPlug(benchmark::State& state) {
    static TMessagesManager* pool = [] {
        auto* m = new TMessagesManager();
        m->CreatePool(6, 2000, 384, "BenchPool");
        return m;
    }();
    MessagePlug* plug = pool->AddPlug(false, "bench");
    for (auto _ : state) {
        PoolMessage* m = TMessagesManager::NewMessage(plug, 0, 0);
        TMessagesManager::SendMessage(plug, m);
        TMessagesManager::ReleaseMessage(plug, TMessagesManager::ReceiveMessage(plug));
    }
    pool->RemovePlug(plug);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolTrafficPerPlug)->Threads(1)->Threads(4)->UseRealTime();

ORV_BENCHMARK_MAIN()
