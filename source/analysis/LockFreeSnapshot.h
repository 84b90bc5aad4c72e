#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

/** A value that one thread publishes whole and any thread reads whole, without locks.

    A sequence lock: the writer marks the sequence odd, stores the value's words and marks it
    even again; a reader copies the words and keeps the copy only when the sequence was even
    and unchanged around it, so no reader ever sees half of one publish and half of another.
    Publishing never waits; a read repeats only while a publish is under way. The words are
    atomics, so the copy is no data race either.
*/
template <typename Value>
class LockFreeSnapshot
{
public:
    static_assert (std::is_trivially_copyable_v<Value>, "the value is copied as bytes");

    LockFreeSnapshot() noexcept { publish (Value {}); }

    /** Replaces the value. One writing thread only. */
    void publish (const Value& value) noexcept
    {
        Words raw {};
        std::memcpy (raw.data(), &value, sizeof (Value));

        const auto sequence = version.load (std::memory_order_relaxed);
        version.store (sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        for (size_t i = 0; i < numWords; ++i)
            words[i].store (raw[i], std::memory_order_relaxed);

        version.store (sequence + 2, std::memory_order_release);
    }

    /** The last value published, whole. Any thread. */
    Value read() const noexcept
    {
        Value value;

        while (! tryRead (value))
        {
        }

        return value;
    }

    /** Copies the last value published into value and returns true, or leaves value as it
        was and returns false while a publish is under way: for a reader that must never
        wait on a writer that may have been preempted halfway. Any thread. */
    bool tryRead (Value& value) const noexcept
    {
        Words raw {};
        const auto before = version.load (std::memory_order_acquire);

        if ((before & 1u) != 0)
            return false;

        for (size_t i = 0; i < numWords; ++i)
            raw[i] = words[i].load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);

        if (version.load (std::memory_order_relaxed) != before)
            return false;

        std::memcpy (static_cast<void*> (&value), raw.data(), sizeof (Value));
        return true;
    }

private:
    using Word = std::uint32_t;
    static constexpr size_t numWords = (sizeof (Value) + sizeof (Word) - 1) / sizeof (Word);
    using Words = std::array<Word, numWords>;

    std::atomic<std::uint32_t> version { 0 };
    std::array<std::atomic<Word>, numWords> words {};
};
