package com.orvane.kestrix.hllbridge;

/**
 * The one registered object that serves the session-control requests of all
 * applications. The natives are the library's; the other methods are what the
 * library's session-control server thread calls, by name and JNI signature.
 * Every such method receives first the object given to cppRegisterVRDAPI.
 */
public class VRDAPIEnabler {

    // Natives implemented by the library (brindle64.dll).

    /** Starts the session-control server; the argument is handed back to every method below. */
    public native void cppRegisterVRDAPI(Object context);

    /** Result data of the request being served (session list entries, profile text). */
    public native void cppSetVRDAPIData(byte[] data, int length);

    /** The argument is not used by the library. */
    public native void cppUnregisterVRDAPI(Object unused);

    // Methods the library calls by name and JNI signature.

    public long startSession(Object context, String profile, String session, int windowState) { return 0; } // placeholder: the emulator's own working, outside this system

    public boolean stopSession(Object context, String session) { return false; } // placeholder: the emulator's own working, outside this system

    public boolean connectSession(Object context, String session) { return false; } // placeholder: the emulator's own working, outside this system

    public boolean disconnectSession(Object context, String session) { return false; } // placeholder: the emulator's own working, outside this system

    public long querySessionList(Object context) { return 0; } // placeholder: the emulator's own working, outside this system

    public long queryEmulatorStatus(Object context, String session) { return 0; } // placeholder: the emulator's own working, outside this system

    public boolean queryProfile(Object context, String session) { return false; } // placeholder: the emulator's own working, outside this system
}
