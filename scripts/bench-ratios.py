#!/usr/bin/env python3
"""Prints each benchmark's ratio to the reference it runs beside, from Google Benchmark JSON output.

Usage: bench-ratios.py RUN.json [RUN.json ...]

Each file is one run of qor_bench (--benchmark_out=FILE --benchmark_out_format=json). With repetitions the
median aggregate is used, otherwise the single measurement (several plain repetitions: their median). Each
row prints one column per run. A time ratio is our time over the reference's (lower is better); a throughput
ratio is the reference's time over ours (higher is better); a "time per item" ratio divides each time by the
last number of its benchmark's name (the item count) first, and may use a benchmark that another row already
shows; an "ms" row shows a benchmark's own time in milliseconds, for a bound on the time itself. The goal
column names the bound where there is one. A benchmark that reported an error shows "error";
a pair that is missing from a run shows "-". The exit status is 1 when any benchmark of any run reported an
error.
"""

import json
import re
import statistics
import sys

# (label, ours, reference, kind, goal). Names are full benchmark names (run_name); a pattern with groups
# expands into one row per match, the reference taking the groups ({1}, {2}, ...). kind: "time", "rate",
# "time per item", or "ms": our own time in milliseconds (no reference), for a bound on the time itself.
PAIRS = [
    ("platform call, locked, 1 thread", r"BM_ApiHooksLocked/real_time/threads:1",
     "BM_StdMutexPair/real_time/threads:1", "time", "<= 1.3"),
    ("platform call, locked, 4 threads", r"BM_ApiHooksLocked/real_time/threads:4",
     "BM_StdMutexPair/real_time/threads:4", "time", "<= 1.3"),
    ("platform call, unlocked, 1 thread", r"BM_ApiHooksUnlocked/real_time/threads:1",
     "BM_StdMutexPair/real_time/threads:1", "time", ""),
    ("platform call, unlocked, 4 threads", r"BM_ApiHooksUnlocked/real_time/threads:4",
     "BM_StdMutexPair/real_time/threads:4", "time", ""),
    ("565 -> 1093, r 0", r"BM_Convert/rgb565_to_xrgb8888/0", "BM_Memcpy", "time", "<= 1.5"),
    ("565 -> 1093, r {1}", r"BM_Convert/rgb565_to_xrgb8888/([123])", "BM_Memcpy", "time", "<= 2.5"),
    ("888 -> 1093, r {1}", r"BM_Convert/rgb888_to_xrgb8888/([123])", "BM_Memcpy", "time", "<= 2.5"),
    ("{1} -> 1093, r {2}", r"BM_Convert/(\w+)_to_xrgb8888/(\d)", "BM_Memcpy", "time", ""),
    ("per-pixel loop {1}, r {2}", r"BM_PerPixelLoop/(\w+)/(\d)", "BM_Memcpy", "time", ""),
    ("heap 0 entries, uniform", "BM_EntriesUniformSmall", "BM_SystemUniformSmall", "rate", ">= 0.4"),
    ("heap 0 entries, power law", "BM_EntriesPowerLaw", "BM_SystemPowerLaw", "rate", ">= 0.4"),
    ("heap 0 entries, realloc growth", "BM_EntriesReallocGrowth", "BM_SystemReallocGrowth", "rate", ""),
    ("engine, uniform", "BM_EngineUniformSmall", "BM_SystemUniformSmall", "rate", ">= 0.5"),
    ("engine, power law", "BM_EnginePowerLaw", "BM_SystemPowerLaw", "rate", ">= 0.5"),
    ("engine, realloc growth", "BM_EngineReallocGrowth", "BM_SystemReallocGrowth", "rate", ""),
    ("SHA-1, 1 MiB", "BM_Sha1", "BM_ReferenceSha1", "rate", ">= 0.7"),
    ("SHA-1 portable rounds, 1 MiB", "BM_Sha1Portable", "BM_ReferenceSha1", "rate", ""),
    ("RSA-2048 verify", "BM_RsaVerify2048", "BM_ReferenceRsaVerify2048", "rate", ""),
    ("strFormatN ram://%s", r"strFormatN/1", "snprintf/1", "rate", ">= 1"),
    ("strFormatN message", r"strFormatN/3", "snprintf/3", "rate", ">= 1"),
    ("strFormatN {1}", r"strFormatN/(\d+)", "snprintf/{1}", "rate", ""),
    ("strScan config line", "strScan/config line", "sscanf/config line", "rate", ""),
    ("strToDouble", "strToDouble", "strtod", "rate", ""),
    ("file read 4 KiB", "BM_FileRead/4096", "BM_ReferenceFread/4096", "rate", ""),
    ("file read 100 B", "BM_FileRead/100", "BM_ReferenceFread/100", "rate", ">= 0.8"),
    ("stream read zlib", "BM_StreamReadZlib", "BM_ReferenceInflate", "rate", ""),
    ("stream read lzma", "BM_StreamReadLzma", "BM_ReferenceLzmaCode", "rate", ""),
    ("known-folder sequential read", "BM_KnownFolderSequentialRead", "BM_ReferenceNativeSequentialRead", "rate",
     ">= 0.3"),
    ("CreateFile2 + close", "BM_CreateFile2Close", "BM_ReferencePosixOpenClose", "time", ""),
    ("resolve exact case", "BM_ResolveExactCase", "BM_ReferenceStatExact", "time", ""),
    ("resolve other case", "BM_ResolveOtherCase", "BM_ReferenceStatExact", "time", "<= 10"),
    ("config store parse {1}", r"BM_StoreParse/(\d+)", "BM_MapParse/{1}", "time", ""),
    ("config store parse {1}, per line against 100", r"BM_StoreParse/(\d+)", "BM_StoreParse/100", "time per item",
     "<= 3"),
    ("config store parse, overwrites {1}", r"BM_StoreParseOverwrites/(\d+)", "BM_MapParseOverwrites/{1}", "time",
     ""),
    ("config store parse, overwrites {1}, per line against 100", r"BM_StoreParseOverwrites/(\d+)",
     "BM_StoreParseOverwrites/100", "time per item", "<= 3"),
    ("config store lookup {1}", r"BM_StoreLookup/(\d+)", "BM_MapLookup/{1}", "time", "<= 3"),
    ("event queue throughput {1}", r"BM_EventQueueThroughput/(\d+)/real_time",
     "BM_ReferenceDequeThroughput/{1}/real_time", "time", ""),
    ("event queue latency {1}", r"BM_EventQueueLatency/(\d+)/real_time", "BM_ReferenceDequeLatency/{1}/real_time",
     "time", ""),
    ("qorTimerGetMs", "BM_QorTimerGetMs", "BM_ClockGettimeMonotonic", "time", ""),
    ("qorTimerGetUTC", "BM_QorTimerGetUTC", "BM_ClockGettimeMonotonic", "time", ""),
    ("mixer", "BM_MixerMix", "BM_ScalarLinearSum", "time", ""),
    ("mixer against libsamplerate", "BM_MixerMix", "BM_LibsamplerateLinear", "time", ""),
    ("presenter map copy {1}", r"BM_PresenterMapCopy/(\d+)", "BM_FrameMemcpy", "time", ""),
    ("UTF-8 -> platform string {1}", r"convUtf8ToPlatformString/(\d+)", "iconv/{1}", "time", ""),
    ("MultiByteToWideChar {1}", r"MultiByteToWideChar/(\d+)", "iconv/{1}", "time", ""),
    ("MultiByteToWideChar strict {1}", r"MultiByteToWideChar/strict/(\d+)", "iconv/{1}", "time", ""),
    ("path layer UTF-16 {1}", r"utf16FromUtf8/(\d+)", "iconv/{1}", "time", ""),
    ("yield with nothing to do", "BM_DeviceYieldZero", "BM_ReferenceSchedYield", "time", "<= 0.2"),
    ("wake latency", "BM_WakeLatencyPostToYieldUntilEvent/real_time", "BM_ReferenceSemaphorePingPong/real_time",
     "time", "<= 2"),
    ("stop the world {1}", r"BM_StopTheWorld/(\d+)/real_time", "BM_ReferenceBroadcastRendezvous/{1}/real_time",
     "time", ""),
    ("application lock", "BM_ThreadLockAcquireRelease", "BM_ReferenceTimedMutex", "time", "<= 2"),
    ("pointer motion event", "BM_PointerMotionEvent", "BM_BarePostOfAMotionRecord", "time", ""),
    ("keyboard update", "BM_KeyboardUpdate", "BM_Bare214ByteCopyAndClear", "time", ""),
    ("keyboard update after events", "BM_KeyboardUpdateAfterEvents", "BM_Bare214ByteCopyAndClear", "time", ""),
    ("accelerometer reading", "BM_AccelerometerReading", "BM_ThreeBareRelaxedStores", "time", ""),
    ("position update", "BM_PositionUpdate", "BM_BareEmptyPost", "time", ""),
    ("JPEG decode 1080p", "BM_JpegDecode1080p", "BM_LibjpegScanlines1080p", "time", ""),
    ("JPEG scale to surface {1}", r"BM_JpegScaleToSurface/(\d+)", "BM_PixmanBilinear/{1}", "time", ""),
    ("glGetError through the table", "BM_GLGetErrorThroughTheTable", "BM_GLGetErrorDirect", "time", ""),
    ("glGetError through the library", "BM_GLGetErrorThroughTheLibrary", "BM_GLGetErrorDirect", "time", ""),
    ("glUniform1f through the table", "BM_GLUniform1fThroughTheTable", "BM_GLUniform1fDirect", "time", ""),
    ("record packet", "BM_RecordPacket", "BM_LibsamplerateLinear10ms", "time", ""),
    ("camera NV12 conversion", "BM_CameraConvertNv12", "BM_PlainNv12Loop", "time", ""),
    ("qorCameraGetInt", "BM_CameraGetIntThroughTheExtension", "BM_CameraGetPropertyBare", "time", ""),
    ("qorClipboardGetText", "BM_ClipboardGetTextThroughTheExtension", "BM_ClipboardGetTextBare", "time", ""),
    ("Store licence flag", "BM_StoreQueryAppLicenseFlagThroughTheExtension", "BM_StoreGetLicenseFlag2Bare", "time",
     ""),
    ("socket library round trip", "BM_RoundTripLibrary/real_time", "BM_RoundTripPosix/real_time", "time", ""),
    ("socket library 64 KiB sends", "BM_Bulk64KLibrary/real_time", "BM_Bulk64KPosix/real_time", "time", ""),
    ("socket library select 32", "BM_Select32Library", "BM_Poll32", "time", ""),
    ("sockets device round trip", "BM_RoundTripDevice/real_time", "BM_RoundTripPosix/real_time", "time", ""),
    ("sockets device poll {1}", r"BM_SocketPoll/(\d+)", "BM_PollPosix/{1}", "time", ""),
    ("AAC through the Media Engine (CPU), {1}", r"BM_EngineAacDecode/(\w+)/manual_time",
     "BM_BareAacDecode/{1}/manual_time", "time", "<= 1.2"),
    ("720p playback through the player (CPU)", "BM_PlayerPlayback720p/manual_time",
     "BM_BareDecodeScale720p/manual_time", "time", "<= 1.3"),
    ("qor-run, application returns at once", "BM_QorRunAppReturnsAtOnce/real_time", "BM_ReferenceTrueProcess/real_time",
     "time", ""),
    ("qor-run, application returns at once, against its libraries", "BM_QorRunAppReturnsAtOnce/real_time",
     "BM_ReferenceQorRunHelp/real_time", "time", ""),
    ("qor-run, application returns at once, wall", "BM_QorRunAppReturnsAtOnce/real_time", None, "ms", "<= 5"),
]


def load(path):
    """Returns ({name: time in ns}, {names that reported an error})."""
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    medians, plain, errors = {}, {}, set()
    for b in data.get("benchmarks", []):
        name = b.get("run_name", b["name"])
        if b.get("error_occurred"):
            errors.add(name)
            continue
        if "real_time" not in b:  # the complexity fits (BigO, RMS) carry no time
            continue
        t = b["real_time"] * scale.get(b.get("time_unit", "ns"), 1.0)
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = t
        else:
            plain.setdefault(name, []).append(t)
    times = {name: statistics.median(ts) for name, ts in plain.items()}
    times.update(medians)
    return times, errors


def item_count(name):
    """The last number of a benchmark's name: its item count (BM_StoreParse/10000 -> 10000)."""
    return float(re.findall(r"\d+", name)[-1])


def rows(runs):
    """(label, goal, [ratio or None or 'error' per run]) for every pair present in some run."""
    names = []
    for times, errors in runs:
        for n in list(times) + sorted(errors):
            if n not in names:
                names.append(n)
    out = []
    seen = set()
    for label, ours, reference, kind, goal in PAIRS:
        pattern = re.compile(ours + r"$")
        for name in names:
            m = pattern.match(name)
            per_item = kind == "time per item"
            if not m or (name in seen and not per_item and kind != "ms"):
                continue
            if not per_item and kind != "ms":
                seen.add(name)
            groups = m.groups()
            ref = reference.format(None, *groups) if reference is not None else None
            cells = []
            for times, errors in runs:
                if kind == "ms":
                    cells.append("error" if name in errors else (times[name] / 1e6 if name in times else None))
                elif name in errors or ref in errors:
                    cells.append("error")
                elif name in times and ref in times and times[name] > 0 and times[ref] > 0:
                    if kind == "time":
                        ratio = times[name] / times[ref]
                    elif per_item:
                        ratio = (times[name] / item_count(name)) / (times[ref] / item_count(ref))
                    else:
                        ratio = times[ref] / times[name]
                    cells.append(ratio)
                else:
                    cells.append(None)
            out.append((label.format(None, *groups), goal, kind, cells))
    return out


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    runs = [load(p) for p in argv[1:]]
    table = rows(runs)
    width = max([len(r[0]) for r in table] + [4])
    header = "pair".ljust(width) + "  goal     " + "".join(f"run {i + 1:<5}" for i in range(len(runs)))
    print(header)
    print("-" * len(header))
    for label, goal, kind, cells in table:
        text = []
        for c in cells:
            if c is None:
                text.append("-".ljust(9))
            elif c == "error":
                text.append("error".ljust(9))
            else:
                text.append(f"{c:<9.2f}")
        unit = {"time": "x time", "rate": "x rate", "time per item": "x time per item", "ms": "ms"}[kind]
        print(f"{label.ljust(width)}  {goal or '':<8} " + "".join(text) + f"  ({unit})")
    failed = sorted(set().union(*(errors for _, errors in runs)))
    for name in failed:
        print(f"error: {name}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
