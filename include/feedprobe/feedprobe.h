/*
 * feedprobe: the C interface for hosts.
 *
 * A host loads one copy of the plug-in per monitor type (tomcat.so, demo.so, ...) and calls
 * these functions. Every function that can fail takes, as its last two parameters, a text
 * buffer owned by the host and its capacity in bytes; a failure text is cut to capacity - 1
 * bytes and always terminated, and a capacity below 1 leaves the buffer untouched.
 * Texts are NUL-terminated UTF-8 byte strings; a null text counts as empty.
 */
#ifndef FEEDPROBE_FEEDPROBE_H
#define FEEDPROBE_FEEDPROBE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Login information the host fills in: three NUL-terminated texts of 129 bytes. */
typedef struct HostLoginRecord {
  char machine_name[129];
  char user_name[129];
  char password[129];
} HostLoginRecord;

/* One chosen counter, returned by BrowseMonitorExBiggerDesc in a malloc'ed array. */
typedef struct BrowsedMeasurement {
  char reserved0[1024];
  char description[1024];    /* at most 1023 characters */
  char reserved1[516];
  char encoded_login[1024];  /* scrambled login string for ActivateMeasurement */
  int32_t zero;              /* always 0 */
  char identifier[4096];     /* measurement identifier, at most 4095 characters */
  char display_path[4096];   /* at most 4095 characters */
} BrowsedMeasurement;

/* The value GetNewData delivers. */
typedef struct SampleRecord {
  int32_t status;            /* set to 0 on delivery */
  int32_t unused;            /* never written */
  int32_t seconds;           /* time stamp of the value */
  int32_t microseconds;
  double value;
} SampleRecord;

/* The host's window, as the parent of the plug-in's dialogs. A help request (message 869
 * with the help topic as wparam) goes to send_message; a null window receives nothing. */
#define FEEDPROBE_HOST_WINDOW_MARKER 0x46505748u /* "FPWH" */
#define FEEDPROBE_HELP_MESSAGE 869u
typedef struct FeedprobeHostWindow {
  uint32_t marker;           /* FEEDPROBE_HOST_WINDOW_MARKER */
  void* context;
  intptr_t (*send_message)(void* context, uint32_t message, uintptr_t wparam, intptr_t lparam);
} FeedprobeHostWindow;

/* Extension for hosts that already hold login information: a login string (scrambled as
 * GetUserDataStr gives it, or plain) in this environment variable of the host's process fills
 * the login dialog of BrowseMonitorExBiggerDesc; its port and HTTPS choice, for which the
 * dialog has no fields, stay in the login string the dialog makes. */
#define FEEDPROBE_LOGIN_PRESET_VARIABLE "FEEDPROBE_LOGIN_PRESET"

/* A class or interface identifier, laid out like the component runtime's GUID. */
typedef struct FeedprobeGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} FeedprobeGuid;

/* Results of the exported monitor functions. A number can mean different things for different
 * entry points, so each meaning has its own name; the table is the one place that says which.
 * X(name, value, entry points and meaning). */
#define FEEDPROBE_RESULT_MAP(X)                                                                  \
  X(OK, 0, "every entry point: done; GetNewData: a value was delivered")                        \
  X(NO_NEW_VALUE, 1, "GetNewData: no value since the last delivered one")                      \
  X(TEST_FAILED, 1, "TestMachine: the host cannot be reached or its counters listed")          \
  X(COLLECTION_FAILED, 1, "GetMeasurementsCollection: failed with the text given")             \
  X(USER_DATA_DONE, 1, "GetUserDataStr: always")                                               \
  X(START_FAILED, 2, "InitMonitor: start-up failed")                                           \
  X(HOST_FAILED, 2, "DeActivateMeasurement, GetNewData, FeedprobeValueText: host not "       \
                    "registered; GetNewData: the last data pass failed")                        \
  X(NO_COLLECTION, 3, "GetMeasurementsCollection: no host monitor could be made")              \
  X(NO_HOST_MONITOR, 6, "ActivateMeasurement, BrowseMonitorExBiggerDesc: no host monitor "     \
                        "could be made")                                                        \
  X(REQUEST_NOT_SENT, 6, "GetNewData: the activation request could not be sent")               \
  X(NOT_A_NUMBER, 8, "GetNewData: the value text is not a number")                          \
  X(NO_VALUE_TEXT, 1, "FeedprobeValueText: no value has arrived yet")                          \
  X(CHECK_FOUND_PROBLEMS, 1, "FeedprobeCheckHost: the report names problems")                  \
  X(CHECK_FAILED, 2, "FeedprobeCheckHost: no report: not started, or options not understood")

/* Statuses of the plug-in's failure records (the status word of a sample record is always
 * OK). X(name, value, meaning). */
#define FEEDPROBE_STATUS_MAP(X)                                              \
  X(OK, 0, "no failure")                                                    \
  X(HOST_ERROR, 2, "a host monitor's failure: set-up or the last data pass") \
  X(HANDED_OFF, 4, "a failure text that GetNewData handed to the host")      \
  X(NOT_A_NUMBER, 8, "a value that is not a number")

#define FEEDPROBE_RESULT_ENUMERATOR(name, value, meaning) FEEDPROBE_##name = value,
typedef enum FeedprobeResult { FEEDPROBE_RESULT_MAP(FEEDPROBE_RESULT_ENUMERATOR) } FeedprobeResult;
#undef FEEDPROBE_RESULT_ENUMERATOR
#define FEEDPROBE_STATUS_ENUMERATOR(name, value, meaning) FEEDPROBE_STATUS_##name = value,
typedef enum FeedprobeStatus { FEEDPROBE_STATUS_MAP(FEEDPROBE_STATUS_ENUMERATOR) } FeedprobeStatus;
#undef FEEDPROBE_STATUS_ENUMERATOR

/* Start and stop. InitMonitor returns 0 on success, 2 on failure; *documents_loaded is set
 * to 0 once every configured document has been loaded. */
int32_t InitMonitor(int32_t unused1, int32_t unused2, int32_t unused3, int32_t unused4,
                    int32_t* documents_loaded, char* text, int32_t capacity);
void TerminateMonitor(void);

/* Login string: *output receives a scrambled login string; release it with
 * FreeMonitorStringAllocation. Always returns 1. */
int32_t GetUserDataStr(const HostLoginRecord* login, const char* properties, char** output);

/* Small entry points. */
int32_t SetMonitorRate(uint32_t* rate);
void CancelAdd(void);
void FreeMonitorStringAllocation(char** text);

/* Measurements. */
int32_t ActivateMeasurement(const char* identifier, const char* host, const char* encoded_login,
                            char* text, int32_t capacity);
int32_t DeActivateMeasurement(const char* identifier, const char* host, char* text,
                              int32_t capacity);
int32_t GetNewData(const char* identifier, const char* host, SampleRecord* record, char* text,
                   int32_t capacity);
int32_t TestMachine(const char* host, const char* encoded_login, char* text, int32_t capacity);

/* Selection: *measurements receives a malloc'ed array of *count records (the host frees it). */
int32_t BrowseMonitorExBiggerDesc(FeedprobeHostWindow* parent, const char* host,
                                  BrowsedMeasurement** measurements, int32_t* count, char* text,
                                  int32_t capacity);
int32_t GetMeasurementsCollection(const HostLoginRecord* login, const char* properties,
                                  char** output, char* text, int32_t capacity);

/* Extension for authors of monitor types (the host tool's "check" command): runs the steps of
 * a list pass and a data pass for host, through the plug-in's transport and the configured
 * stylesheets, and reports what they gave and what is wrong with it. encoded_login is a
 * scrambled login string as for TestMachine (or null). options is null, empty or
 *   <CheckOptions><ListFile>PATH</ListFile><DataFile>PATH</DataFile></CheckOptions>
 * (each element optional): local files that stand for the server's documents; without one the
 * type's DebugListFile/DebugDataFile are read when its DebugMode is 1, else the server. Only a
 * pass that needs the server sets the host up (its InitHostURL login included).
 *
 * *report receives (release it with FreeMonitorStringAllocation) a UTF-8 XML document:
 *   <FeedprobeCheck monitorType="T" host="H" problems="N">
 *     <setup server="HOST:PORT" ms="1.2" [error="..."]/>       when the server was used
 *     <document pass="list|data" source="TARGET|FILE" from="server|file" stylesheet="FILE"
 *               ms="3.4" loaded="1|0" [error="..."]>
 *       <raw>the document as received</raw>
 *       <normalised>the document after the stylesheet</normalised>
 *     </document>
 *     <component path="/JVM/Memory" id="IDENTITY PATH" counters="N"/>     one per object
 *     <counter path="/JVM/Memory/free" id="IDENTITY PATH" state="STATE" value="TEXT"
 *              [nearestPath="..." nearestId="..."]/>                       one per counter
 *     <problem kind="KIND" pass="list|data|" subject="...">TEXT</problem>
 *   </FeedprobeCheck>
 * Paths keep "$quot;" as the list does. ms: milliseconds the step took (a document's load
 * and transform together). Counter states: value, missing (the data does not select it; the
 * nearest* attributes name the data's counter of that name elsewhere, or the deepest component
 * of its path that the data has), empty, not a number (GetNewData answers 8), partly a number
 * (the host gets only the number it starts with), unchecked (no data document). Problem kinds:
 * setup-failed, load-failed, no-root, wrong-root, no-counters, foreign-element (elements other
 * than PerformanceMonitor, object and counter outside counters), duplicate (identity paths of
 * several counters), namespace (elements in a namespace), missing, empty, not-a-number,
 * partly-a-number.
 *
 * Returns 0 when the report names no problem, 1 when it names some, 2 without report (the
 * text says why). */
int32_t FeedprobeCheckHost(const char* host, const char* encoded_login, const char* options,
                           char** report, char* text, int32_t capacity);

/* Extension for hosts that show values (the host tool's "watch"): the text of the newest value
 * of a measurement as the data stylesheet gave it, before GetNewData's conversion, which reads
 * only the number a text starts with ("0 msgs" gives 0, "0.52,0.03" gives 0.52). Copies the
 * text into value_text (cut to capacity - 1 bytes and terminated; a capacity below 1 leaves it
 * untouched) and sets *wholly_a_number (when not null) to 1 when the text is one number,
 * blanks around it aside, else 0. What GetNewData delivers is not changed. Returns 0 with a
 * text, 1 before any value has arrived, 2 when the host is not registered. */
int32_t FeedprobeValueText(const char* identifier, const char* host, char* value_text,
                           int32_t capacity, int32_t* wholly_a_number);

/* In-process component server; results are HRESULT values. On Windows these are the
 * standard entries of a component server, declared by the SDK (objbase.h, olectl.h). */
#ifndef _WIN32
int32_t DllGetClassObject(const FeedprobeGuid* clsid, const FeedprobeGuid* iid, void** object);
int32_t DllCanUnloadNow(void);
int32_t DllRegisterServer(void);
int32_t DllUnregisterServer(void);
#endif

#ifdef __cplusplus
} /* extern "C" */
#endif

/* The records cross to the host byte for byte. */
#ifdef __cplusplus
#define FEEDPROBE_STATIC_ASSERT static_assert
#else
#define FEEDPROBE_STATIC_ASSERT _Static_assert
#endif
FEEDPROBE_STATIC_ASSERT(sizeof(HostLoginRecord) == 387, "HostLoginRecord size");
FEEDPROBE_STATIC_ASSERT(offsetof(HostLoginRecord, user_name) == 129, "user name offset");
FEEDPROBE_STATIC_ASSERT(offsetof(HostLoginRecord, password) == 258, "password offset");
FEEDPROBE_STATIC_ASSERT(sizeof(BrowsedMeasurement) == 11784, "BrowsedMeasurement size");
FEEDPROBE_STATIC_ASSERT(offsetof(BrowsedMeasurement, description) == 1024, "description offset");
FEEDPROBE_STATIC_ASSERT(offsetof(BrowsedMeasurement, encoded_login) == 2564, "login offset");
FEEDPROBE_STATIC_ASSERT(offsetof(BrowsedMeasurement, zero) == 3588, "integer offset");
FEEDPROBE_STATIC_ASSERT(offsetof(BrowsedMeasurement, identifier) == 3592, "identifier offset");
FEEDPROBE_STATIC_ASSERT(offsetof(BrowsedMeasurement, display_path) == 7688, "display offset");
FEEDPROBE_STATIC_ASSERT(sizeof(SampleRecord) == 24, "SampleRecord size");
FEEDPROBE_STATIC_ASSERT(offsetof(SampleRecord, seconds) == 8, "seconds offset");
FEEDPROBE_STATIC_ASSERT(offsetof(SampleRecord, microseconds) == 12, "microseconds offset");
FEEDPROBE_STATIC_ASSERT(offsetof(SampleRecord, value) == 16, "value offset");
FEEDPROBE_STATIC_ASSERT(sizeof(FeedprobeGuid) == 16, "FeedprobeGuid size");

#endif /* FEEDPROBE_FEEDPROBE_H */
