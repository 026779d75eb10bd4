package org.tarncup.quiz;

import java.util.ArrayList;
import java.util.List;

/**
 * The app's main Java class as the native tests' JVM sees it: the two static methods the game
 * calls on the activity, which record what they receive instead of touching Android.
 *
 * <p>The native side reads the record back with {@link #takeCalls} and steers the next call with
 * the public static fields.
 */
public final class AppActivity {
    /** What findDeviceID answers; null makes it answer null. */
    public static String deviceId = "jvm-device-1";
    /** When set, the next call to either method throws (and the flag clears). */
    public static boolean throwOnNextCall = false;
    /** The last message showLocalNotification received, exactly as Java holds it. */
    public static String lastMessage = null;

    private static final List<String> calls = new ArrayList<>();

    private AppActivity() {}

    public static String findDeviceID() {
        record("findDeviceID");
        throwIfAsked();
        return deviceId;
    }

    public static void showLocalNotification(String message, int interval, int tag) {
        record("showLocalNotification " + interval + " " + tag + " " + message);
        lastMessage = message;
        throwIfAsked();
    }

    /** The calls since the last take, one line each, in order. */
    public static synchronized String[] takeCalls() {
        String[] taken = calls.toArray(new String[0]);
        calls.clear();
        return taken;
    }

    static synchronized void record(String call) {
        calls.add(call);
    }

    static void throwIfAsked() {
        if (throwOnNextCall) {
            throwOnNextCall = false;
            throw new IllegalStateException("scripted failure");
        }
    }
}
