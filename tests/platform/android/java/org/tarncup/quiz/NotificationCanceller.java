package org.tarncup.quiz;

/**
 * The second class of the app's package, which carries the cancel method (so a broadcast receiver
 * can reach it without the activity). On the tests' JVM it records the call on the activity's list.
 */
public final class NotificationCanceller {
    private NotificationCanceller() {}

    public static void cancelLocalNotification(int tag) {
        AppActivity.record("cancelLocalNotification " + tag);
        AppActivity.throwIfAsked();
    }
}
