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
};
