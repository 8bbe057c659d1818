#!/usr/bin/env bash
# Keeps the layers apart: the app sees platform interfaces only (no adapter, no backend library),
# and the platform and the renderer never see the app.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
status=0
adapter='#include "platform/[a-z]+/(Sqlite|Postgres|Http|S3|LocalBucket|Caching|Mqtt|AdNetworkSimulator|StoreLinkService|EventLogAnalytics|SqliteEventLog|PostgresEventLog|LinuxAppServices|FilePreferenceStore|DocumentStoreFactory|FileStoreFactory|ObjectWriterFactory|OpenEventLog|CreatePushService|Service|KeptAnswers)[A-Za-z]*\.h"'
backend='#include <(sqlite3|curl/|libpq|mosquitto|mupdf/|cairo|pango|SDL)'
if grep -rnE "$adapter|$backend" src/app; then
    echo "src/app includes an adapter or a backend library (above)" >&2
    status=1
fi
if grep -rnE '#include "(app|render|cmd|uploading)/' src/platform; then
    echo "src/platform includes a higher layer (above)" >&2
    status=1
fi
if grep -rnE '#include "(app|cmd)/' src/render; then
    echo "src/render includes the app (above)" >&2
    status=1
fi
if grep -rnE '#include <(cairo|pango)' src/uploading src/cmd; then
    echo "the publishing core and the programs reach cairo and pango only through the typesetter (above)" >&2
    status=1
fi
if grep -rnE '#include "(app|uploading|cmd|render)/' src/typesetting; then
    echo "src/typesetting includes a higher layer (above)" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "layers: 1 passed, 0 failed"
exit "$status"
