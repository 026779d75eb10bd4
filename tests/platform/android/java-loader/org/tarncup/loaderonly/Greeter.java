package org.tarncup.loaderonly;

/** A class kept off the JVM's class path: only a class loader given to the bridge can find it. */
public final class Greeter {
    private Greeter() {}

    public static String greeting() {
        return "hello from the app's class loader";
    }
}
