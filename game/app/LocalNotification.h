#pragma once

#include <string>

// Local notifications scheduled on the Java side, identified by an integer tag (the game uses the
// quiz id, so scheduling a quiz again replaces its earlier notification).
class LocalNotification
{
public:
    LocalNotification() = delete;

    // Shows `message` `interval` seconds from now (truncated towards zero to whole seconds).
    static void show(const std::string& message, double interval, int tag);
    static void cancel(int tag);

    // While one lives, the calls above are one batch for the Java side (see JavaBridge::beginBatch):
    // scheduling every coming quiz again rewrites what keeps them once, not twice per quiz.
    class Batch
    {
    public:
        Batch();
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
    };
};
