/* The interface between the host (qvhost) and a service library: the three
   entry points every service exports and the records they exchange. Plain C so
   that host and library need share nothing but this header.

   Threads: the host calls GetExtensionVersion once after loading, then
   HttpExtensionProc from many threads at once, then TerminateExtension once
   before unloading. */
#ifndef QV_PLATFORM_WEB_QVEXTENSION_H
#define QV_PLATFORM_WEB_QVEXTENSION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QV_EXTENSION_INTERFACE_VERSION 2u

/* HttpExtensionProc's answers. */
#define QV_EXT_STATUS_SUCCESS 1
#define QV_EXT_STATUS_ERROR 4

typedef struct QvHttpHeader {
  const char* name;
  const char* value;
} QvHttpHeader;

/* Filled in by the host (in) and by GetExtensionVersion (out). */
typedef struct QvExtensionVersion {
  uint32_t interface_version; /* in: QV_EXTENSION_INTERFACE_VERSION of the host */
  const char* services_dir;   /* in: the services' folder, base of relative file names;
                                 valid until TerminateExtension returns */
  uint32_t extension_version; /* out: the library's interface version */
  char description[256];      /* out: NUL-terminated */
  /* Since version 2. out: how many requests the library serves at a time
     (0: it does not say); the host keeps the others waiting without a
     thread, so that a full service holds none another service could use. */
  uint32_t request_places;
} QvExtensionVersion;

/* One answer. Everything it points to is the library's and need only stay
   valid during the send_response call. */
typedef struct QvResponse {
  int status;
  const char* reason; /* NULL or "" for the standard text of the status */
  const QvHttpHeader* headers;
  size_t header_count;
  const char* body;
  size_t body_length;
} QvResponse;

/* One request. The host owns every field; they stay valid until
   HttpExtensionProc returns. */
typedef struct QvExtensionControlBlock {
  uint32_t size; /* sizeof(QvExtensionControlBlock) as the host knows it */
  const char* method;
  const char* url;         /* the request target as sent (path and query, undecoded) */
  const char* script_name; /* the mount the client used, e.g. "/NexoTStruct.dll" */
  const char* path_info;   /* decoded remainder after the mount: "/soap/X", or "" */
  const char* query;       /* after '?', undecoded; "" when none */
  const QvHttpHeader* headers;
  size_t header_count;
  const char* remote_address;
  const char* server_name; /* the local address the request came in on */
  uint16_t server_port;
  const char* body;
  size_t body_length;
  /* The library calls send_response once, from any thread, before
     HttpExtensionProc returns; answers 1 when the host took it, else 0. */
  void* host_context;
  int (*send_response)(void* host_context, const QvResponse* response);
} QvExtensionControlBlock;

/* Answers 1 when the library is ready to serve, 0 when its start-up failed. */
int GetExtensionVersion(QvExtensionVersion* version);
/* Serves one request and answers QV_EXT_STATUS_SUCCESS, or QV_EXT_STATUS_ERROR
   when no answer could be produced (the host then answers 500 itself). */
int HttpExtensionProc(QvExtensionControlBlock* ecb);
/* Stops serving: waits for running requests (up to 120 s), then answers 1,
   or 0 when some were still running at the deadline. */
int TerminateExtension(uint32_t flags);

typedef int (*QvGetExtensionVersionProc)(QvExtensionVersion*);
typedef int (*QvHttpExtensionProc)(QvExtensionControlBlock*);
typedef int (*QvTerminateExtensionProc)(uint32_t);

#ifdef __cplusplus
}
#endif

#endif
