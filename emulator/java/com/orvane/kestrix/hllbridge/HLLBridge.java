package com.orvane.kestrix.hllbridge;

/**
 * One object per emulator session serving EHLLAPI. The natives are the
 * library's; the other methods are what the library's server threads call,
 * by name and JNI signature, so their names, parameters and results must not
 * change without the library changing with them.
 *
 * Results of type long: the return code in bits 0-15 and, where the method
 * reports a value (position, length, size), the value from bit 16 on.
 */
public class HLLBridge {

    // Natives implemented by the library (brindle64.dll).

    /** A free session letter: the wanted one when it is free, else the first free one, else 0. */
    public native char cppGetAvailableSessionID(char wanted);

    /** Bit i set when session 'A' + i is free. */
    public native int cppGetAvailableSessionIDMap();

    /** "1.19 " followed by the library's build date as MMDDYY. */
    public native String cppGetVersion();

    public native void cppInterruptWait(char session);

    /** Registers this object's session (its letter comes from getSessionID()). */
    public native void cppRegisterEHLLAPI(Object extra);

    public native void cppRetrieveEHLLAPIData();

    public native void cppSendClosingNotifications(char session);

    /** True when the key was taken by the intercepting applications. */
    public native boolean cppSendKeyNotifications(char session, String key);

    public native void cppSendOIANotifications(char session, boolean inhibited);

    public native void cppSendPSNotifications(char session);

    /** Reply data of the request being served; len -1 means the caller's length. */
    public native void cppSetRawData(char session, byte[] data, int len);

    public native void cppSetRawDataString(char session, String text, int len);

    /** The argument is not used by the library. */
    public native void cppUnregisterEHLLAPI(Object unused);

    public native void cppSetRawDataUnicodePS(char session, byte[] data, int len, int extra);

    // Methods the library calls by name and JNI signature.

    public char getSessionID() { return 0; } // placeholder: the emulator's own working, outside this system

    public long SendToFront() { return 0; } // placeholder: the emulator's own working, outside this system

    public long SendKeys(byte[] keys, boolean retry) { return 0; } // placeholder: the emulator's own working, outside this system

    public long GetPSSize() { return 0; } // placeholder: the emulator's own working, outside this system

    public long CopyPS(int start, int length, int attrMode, boolean display, int copyMode) { return 0; } // placeholder: the emulator's own working, outside this system

    public long SearchPS(byte[] text, int start, int backward, boolean whole) { return 0; } // placeholder: the emulator's own working, outside this system

    public long SearchField(byte[] text, int start, int backward, boolean whole) { return 0; } // placeholder: the emulator's own working, outside this system

    public long QueryCursorLocation() { return 0; } // placeholder: the emulator's own working, outside this system

    public long GetPSSizeRows() { return 0; } // placeholder: the emulator's own working, outside this system

    public long GetPSSizeCols() { return 0; } // placeholder: the emulator's own working, outside this system

    public long Reserve() { return 0; } // placeholder: the emulator's own working, outside this system

    public long Release() { return 0; } // placeholder: the emulator's own working, outside this system

    public long CopyOIA() { return 0; } // placeholder: the emulator's own working, outside this system

    public long QuerySessionStatus() { return 0; } // placeholder: the emulator's own working, outside this system

    public long QueryFieldAttribute(int position) { return 0; } // placeholder: the emulator's own working, outside this system

    public long SetCursor(int position) { return 0; } // placeholder: the emulator's own working, outside this system

    public long CopyStringToPS(byte[] text, int position) { return 0; } // placeholder: the emulator's own working, outside this system

    public long CopyStringToField(byte[] text, int position) { return 0; } // placeholder: the emulator's own working, outside this system

    public long FindFieldPosition(String code, int position) { return 0; } // placeholder: the emulator's own working, outside this system

    public long FindFieldLength(String code, int position) { return 0; } // placeholder: the emulator's own working, outside this system

    public long CopyFieldToString(int position, int length, int attrMode, boolean display, int copyMode) { return 0; } // placeholder: the emulator's own working, outside this system

    public long StartCloseIntercept() { return 0; } // placeholder: the emulator's own working, outside this system

    public long StopCloseIntercept() { return 0; } // placeholder: the emulator's own working, outside this system

    public long StartKeystrokeIntercept() { return 0; } // placeholder: the emulator's own working, outside this system

    public long StopKeystrokeIntercept() { return 0; } // placeholder: the emulator's own working, outside this system

    public long SendReceiveFile(int timeout, String pcFile, String hostFile, String options,
                                boolean send, boolean clear) { return 0; } // placeholder: the emulator's own working, outside this system

    public long ConvertRowCol(int row, int column) { return 0; } // placeholder: the emulator's own working, outside this system

    public long ConvertPos(int position) { return 0; } // placeholder: the emulator's own working, outside this system

    public long GetWindowTitle() { return 0; } // placeholder: the emulator's own working, outside this system

    public long QueryWindowCoordinates() { return 0; } // placeholder: the emulator's own working, outside this system

    public long IsVisible() { return 0; } // placeholder: the emulator's own working, outside this system

    public long GetFontDimensions() { return 0; } // placeholder: the emulator's own working, outside this system

    public long SetVisible(boolean visible) { return 0; } // placeholder: the emulator's own working, outside this system

    public long ChangeWindowName(byte[] name, boolean save) { return 0; } // placeholder: the emulator's own working, outside this system

    public long StartMacro(byte[] name) { return 0; } // placeholder: the emulator's own working, outside this system
}
