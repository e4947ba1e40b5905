#!/usr/bin/env python3
"""Prints the figures bench/run.sh collected as tables of ratios, each against its target.

Usage: report.py RESULTS.tsv MICRO.json CORES PINNED_CORE

RESULTS.tsv has one row per measured run or check: case, status (ok, failed, over, skipped),
wall seconds, CPU seconds (user + system), peak resident KiB, the operation's own CPU seconds
and the engine's routes with its whole-document passes per operation (both printed by
kz4-bench; "-" for outside tools). MICRO.json is Google Benchmark's output, with the engine's
one-pass share and passes as counters.
"""
import json
import re
import statistics
import sys
from collections import defaultdict

MIB = 1024 * 1024


def load_results(path):
    runs = defaultdict(list)
    statuses = defaultdict(list)
    with open(path, encoding="utf-8") as f:
        next(f)
        for line in f:
            name, status, wall, cpu, rss, op, route = line.rstrip("\n").split("\t")
            statuses[name].append(status)
            if status == "ok" and cpu != "-":
                runs[name].append({"cpu": float(cpu), "wall": float(wall),
                                   "rss": int(rss) * 1024,
                                   "op": None if op == "-" else float(op),
                                   "route": None if route == "-" else route})
    return runs, statuses


def routes_of(runs):
    """The engine's routes and passes of a case's runs ("" for outside tools); runs that took
    different routes are all named, so that a run sent back to the tree route shows."""
    seen = []
    for r in runs:
        if r.get("route") and r["route"] not in seen:
            seen.append(r["route"])
    return " | ".join(seen)


def median(runs, key):
    values = [r[key] for r in runs if r[key] is not None]
    return statistics.median(values) if values else None


def ratio(a, b):
    return a / b if a is not None and b else None


def fmt_ratio(value, target=None, at_most=True):
    if value is None:
        return "n/a"
    text = f"{value:.2f}x"
    if target is not None:
        met = value <= target if at_most else value >= target
        text += f" ({'<=' if at_most else '>='} {target}: {'met' if met else 'MISSED'})"
    return text


def fmt_seconds(value):
    if value is None:
        return "n/a"
    return f"{value * 1000:.2f} ms" if value < 1 else f"{value:.2f} s"


def fmt_bytes(value):
    return "n/a" if value is None else f"{value / MIB:.0f} MiB"


def micro_medians(path):
    """Median CPU seconds per operation of each Google Benchmark case, and the engine's route
    counters of each case as a text."""
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return {}, {}
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    medians = {}
    routes = {}
    for b in data.get("benchmarks", []):
        if b.get("aggregate_name") == "median" and not b.get("error_occurred"):
            medians[b["run_name"]] = b["cpu_time"] * scale[b["time_unit"]]
            parts = []
            if "one_pass_share" in b:
                parts.append(f"one-pass signs {b['one_pass_share'] * 100:.0f} %")
            if "passes" in b:
                parts.append(f"passes {b['passes']:g}")
            routes[b["run_name"]] = ", ".join(parts)
    return medians, routes


def report_micro(micro, micro_routes):
    sign = micro.get("engine/sign_bes")
    sign_new_object = micro.get("engine/sign_bes_new_object")
    peer_sign = micro.get("xmlsec_c/sign")
    rsa = micro.get("openssl/rsa2048_sign_digest")
    verify = micro.get("engine/verify")
    peer_verify = micro.get("xmlsec_c/verify")
    print("2 KB document, in process (CPU time per operation, median of 5 repetitions; the "
          "engine's share of one-pass signatures and its passes over texts of at least half "
          "the document per operation)")
    for name, value, case in [("engine XAdES-BES sign", sign, "engine/sign_bes"),
                              ("engine sign, a new object each", sign_new_object,
                               "engine/sign_bes_new_object"),
                              ("xml-security-c sign", peer_sign, None),
                              ("RSA-2048 sign of a SHA-256 digest", rsa, None),
                              ("engine verify", verify, "engine/verify"),
                              ("xml-security-c verify", peer_verify, None)]:
        per_second = f"{1 / value:8.0f}/s" if value else "     n/a"
        print(f"  {name:36} {fmt_seconds(value):>10} {per_second}  "
              f"{micro_routes.get(case, '') if case else ''}")
    print(f"  sign: engine / xml-security-c    {fmt_ratio(ratio(sign, peer_sign), 1.0)}")
    print(f"  sign: engine / RSA signing       {fmt_ratio(ratio(sign, rsa), 3.0)}")
    print(f"  verify: engine / xml-security-c  {fmt_ratio(ratio(verify, peer_verify), 1.0)}")
    print()


def report_enveloped(runs, sizes):
    print("Enveloped documents, one process per run (CPU s user+system, median; peak resident)")
    for label, size in sizes:
        if not any(k.startswith(f"{label}/") for k in runs):
            continue
        print(f"  {label}:")
        for op in ("sign", "verify"):
            cpu = {t: median(runs[f"{label}/{t}/{op}"], "cpu")
                   for t in ("engine", "xmlsec_c", "xmlsec1")}
            rss = {t: median(runs[f"{label}/{t}/{op}"], "rss")
                   for t in ("engine", "xmlsec_c", "xmlsec1")}
            for t in ("engine", "xmlsec_c", "xmlsec1"):
                count = len(runs[f"{label}/{t}/{op}"])
                route = routes_of(runs[f"{label}/{t}/{op}"])
                print(f"    {op:6} {t:9} {fmt_seconds(cpu[t]):>10}  {fmt_bytes(rss[t]):>9}"
                      f"  ({count} run{'s' if count != 1 else ''})"
                      + (f"  route: {route}" if route else ""))
            big = size >= 100 * MIB
            print(f"    {op}: engine / xml-security-c  time "
                  f"{fmt_ratio(ratio(cpu['engine'], cpu['xmlsec_c']), 1.0 if big else None)}"
                  f", memory {fmt_ratio(ratio(rss['engine'], rss['xmlsec_c']))}")
            print(f"    {op}: engine / xmlsec1         time "
                  f"{fmt_ratio(ratio(cpu['engine'], cpu['xmlsec1']), 1.0 if big else None)}"
                  f", memory {fmt_ratio(ratio(rss['engine'], rss['xmlsec1']))}")
            # The sign's peak aims at three texts, the verification's at four.
            peak_target = (3.0 if op == "sign" else 4.0) if big else None
            print(f"    {op}: engine peak memory / document "
                  f"{fmt_ratio(ratio(rss['engine'], size), peak_target)}")
    print()


def report_targets(runs, micro, sizes):
    """The figures the large-document work aims at, each next to its target: the 100 MB
    enveloped sign and verify against xmlsec1, the sign's peak memory against the document, and
    the 2 KB XAdES-BES sign against xml-security-c's plain signature."""
    big = [(label, size) for label, size in sizes if size >= 100 * MIB]
    print("Targets")
    if big:
        label, size = big[0]

        def cpu(tool, op):
            return median(runs[f"{label}/{tool}/{op}"], "cpu")
        sign_rss = median(runs[f"{label}/engine/sign"], "rss")
        verify_rss = median(runs[f"{label}/engine/verify"], "rss")
        print(f"  {label} enveloped sign, engine / xmlsec1 CPU      "
              f"{fmt_ratio(ratio(cpu('engine', 'sign'), cpu('xmlsec1', 'sign')), 1.0)}"
              f"  route: {routes_of(runs[f'{label}/engine/sign']) or 'n/a'}")
        print(f"  {label} enveloped sign, engine peak / document    "
              f"{fmt_ratio(ratio(sign_rss, size), 3.0)}")
        # The peak less the process's fixed share (libraries, start-up): its growth per extra
        # byte between the smallest enveloped size and this one.
        small = [(l, s) for l, s in sizes if s < size and runs.get(f"{l}/engine/sign")]
        if small:
            small_label, small_size = small[0]
            small_rss = median(runs[f"{small_label}/engine/sign"], "rss")
            growth = (ratio(sign_rss - small_rss, size - small_size)
                      if None not in (sign_rss, small_rss) else None)
            print(f"  {label} enveloped sign, peak growth per extra byte "
                  f"({small_label} to {label}) {fmt_ratio(growth, 3.0)}")
        print(f"  {label} verify, engine / xmlsec1 CPU              "
              f"{fmt_ratio(ratio(cpu('engine', 'verify'), cpu('xmlsec1', 'verify')), 1.3)}"
              f"  route: {routes_of(runs[f'{label}/engine/verify']) or 'n/a'}")
        print(f"  {label} verify, engine peak / document            "
              f"{fmt_ratio(ratio(verify_rss, size), 4.0)}")
    else:
        print("  no 100MB enveloped run (bench/run.sh without --quick, or --sizes 100MB)")
    sign, peer = micro.get("engine/sign_bes"), micro.get("xmlsec_c/sign")
    print(f"  2 KB BES sign, engine / xml-security-c CPU     {fmt_ratio(ratio(sign, peer), 1.1)}")
    print()


def report_digest(runs, label):
    openssl = runs.get(f"{label}/openssl/digest", [])
    engine = runs.get(f"{label}/engine/digest", [])
    if not openssl and not engine:
        return
    o_cpu, e_cpu = median(openssl, "cpu"), median(engine, "cpu")
    o_wall, e_wall = median(openssl, "wall"), median(engine, "wall")
    e_rss = median(engine, "rss")
    print(f"{label} detached file digest (SHA-256, one process per run, median of 3)")
    print(f"  openssl dgst -sha256   {fmt_seconds(o_cpu):>10} CPU {fmt_seconds(o_wall):>10} wall"
          f"  {fmt_bytes(median(openssl, 'rss')):>9}")
    print(f"  engine                 {fmt_seconds(e_cpu):>10} CPU {fmt_seconds(e_wall):>10} wall"
          f"  {fmt_bytes(e_rss):>9}")
    print(f"  speed: openssl / engine CPU  {fmt_ratio(ratio(o_cpu, e_cpu), 0.9, at_most=False)}")
    print(f"  engine resident memory       {fmt_bytes(e_rss)}"
          f" ({'< 64 MiB: met' if e_rss is not None and e_rss < 64 * MIB else '< 64 MiB: MISSED'})")
    # The whole signature made by reference to the file and its verification (each digests the
    # file once), one run each, under the default body cap.
    for op in ("sign-by-reference", "verify-by-reference"):
        whole = runs.get(f"{label}/engine/{op}", [])
        if not whole:
            continue
        cpu, rss = median(whole, "cpu"), median(whole, "rss")
        print(f"  {op.replace('-', ' '):22} {fmt_seconds(cpu):>10} CPU"
              f" {fmt_seconds(median(whole, 'wall')):>10} wall  {fmt_bytes(rss):>9}"
              f"  openssl dgst / engine CPU {fmt_ratio(ratio(o_cpu, cpu))}")
    print()


def series_route(runs, kind, label, op):
    """The engine's routes of a series point (or of the enveloped run it shares)."""
    name = f"series/{kind}/{label}/engine/{op}"
    if name in runs:
        return routes_of(runs[name])
    return routes_of(runs.get(f"{label}/engine/{op}", [])) if kind == "plain" else ""


def series_figure(runs, statuses, kind, label, tool, op):
    """The operation's CPU seconds of a series point; plain points may come from the
    enveloped runs above (same command, same document)."""
    name = f"series/{kind}/{label}/{tool}/{op}"
    if name in statuses:
        status = statuses[name][-1]
        return median(runs[name], "op") if status == "ok" else status
    shared = runs.get(f"{label}/{tool}/{op}") if kind == "plain" else None
    return median(shared, "op") if shared else None


def report_series(runs, statuses, sizes):
    print("Size series: engine sign / verify and xml-security-c sign (CPU s per operation)")
    print(f"  {'size':>6} {'kind':9} {'engine sign':>12} {'engine verify':>14}"
          f" {'xmlsec_c sign':>14} {'engine/xmlsec_c':>16} {'x previous':>11}")
    figures = {}
    for kind in ("plain", "entities"):
        previous = None
        for label, _ in sizes:
            sign = series_figure(runs, statuses, kind, label, "engine", "sign")
            verify = series_figure(runs, statuses, kind, label, "engine", "verify")
            peer = series_figure(runs, statuses, kind, label, "xmlsec_c", "sign")
            figures[(kind, label)] = sign if isinstance(sign, float) else None

            def show(v):
                return fmt_seconds(v) if isinstance(v, float) or v is None else v
            growth = ratio(sign, previous) if isinstance(sign, float) else None
            vs_peer = ratio(sign, peer) if isinstance(sign, float) and isinstance(peer, float) \
                else None
            print(f"  {label:>6} {kind:9} {show(sign):>12} {show(verify):>14} {show(peer):>14}"
                  f" {fmt_ratio(vs_peer):>16} {fmt_ratio(growth):>11}"
                  f"  sign: {series_route(runs, kind, label, 'sign') or 'n/a'};"
                  f" verify: {series_route(runs, kind, label, 'verify') or 'n/a'}")
            previous = sign if isinstance(sign, float) else None
    labels = [label for label, _ in sizes]
    if "10MB" in labels:
        print("  10MB with entity references / plain:  "
              + fmt_ratio(ratio(figures.get(("entities", "10MB")), figures.get(("plain", "10MB"))),
                          1.3))
    if "100MB" in labels:
        print("  100MB / 10MB plain sign:               "
              + fmt_ratio(ratio(figures.get(("plain", "100MB")), figures.get(("plain", "10MB"))),
                          11.0))
    print()


SHAPE_TARGETS = {
    # shape: (sign, verify) CPU against xmlsec1's, as the work on them aims
    "base64-cr": (1.3, 1.3),
    "base64-lf": (1.0, 1.3),
}


def report_shapes(runs, statuses, units):
    """The shapes of documents users sign besides the ledger: for each shape and size the
    engine's route and passes, its CPU against xmlsec1's (and xml-security-c's) and its peak
    memory against the document, for signing and for verifying; with more than one size, the
    growth of the engine's CPU per tenfold size."""
    shapes = {}
    for name in statuses:
        parts = name.split("/")
        if parts[0] == "shape" and len(parts) >= 3:
            label = parts[2]
            shapes.setdefault(parts[1], set()).add((int(label[:-2]) * units[label[-2:]], label))
    if not shapes:
        return
    print("Document shapes, one process per run (CPU s user+system, median; peak resident)")
    for shape in sorted(shapes):
        previous = None
        for size, label in sorted(shapes[shape]):
            c = f"shape/{shape}/{label}"
            print(f"  {shape} {label}:")
            targets = SHAPE_TARGETS.get(shape, (None, None))
            growth = {}
            for op, target in zip(("sign", "verify"), targets):
                cpu = {t: median(runs[f"{c}/{t}/{op}"], "cpu")
                       for t in ("engine", "xmlsec_c", "xmlsec1")}
                rss = median(runs[f"{c}/engine/{op}"], "rss")
                growth[op] = cpu["engine"]
                print(f"    {op:6} engine {fmt_seconds(cpu['engine']):>10}"
                      f"  / xmlsec1 {fmt_ratio(ratio(cpu['engine'], cpu['xmlsec1']), target)}"
                      f"  / xml-security-c {fmt_ratio(ratio(cpu['engine'], cpu['xmlsec_c']))}"
                      f"  peak / document {fmt_ratio(ratio(rss, size))}"
                      f"  route: {routes_of(runs[f'{c}/engine/{op}']) or 'n/a'}")
            if previous is not None:
                scale = size / previous[0]
                for op in ("sign", "verify"):
                    g = ratio(growth[op], previous[1][op])
                    # Linear growth is the size's; the target allows a tenth more per tenfold.
                    print(f"    {op} growth from {previous[2]}: "
                          f"{fmt_ratio(g, round(scale * 1.1, 2))} for {scale:g}x the size")
            previous = (size, growth, label)
    print()


def report_checks(statuses):
    checks = {k: v for k, v in statuses.items() if k.endswith("/check") or "digest-equal" in k}
    failed = sorted(k for k, v in checks.items() if "ok" not in v or "failed" in v)
    stopped = sorted(k for k, v in statuses.items() if "over" in v)
    crashed = sorted(k for k, v in statuses.items()
                     if "failed" in v and not k.endswith("/check") and "digest-equal" not in k)
    print(f"Checks: {len(checks) - len(failed)} of {len(checks)} outputs verified by the engine "
          "and by xmlsec1" + (f"; NOT VERIFIED: {', '.join(failed)}" if failed else ""))
    if stopped:
        print(f"Stopped at the time limit: {', '.join(stopped)}")
    if crashed:
        print(f"Failed runs: {', '.join(crashed)}")
    return not failed and not crashed


def report_stored(runs, statuses):
    """Signatures holding many stored items: CPU per pass and its growth when the items double.
    Answers False when a pass failed (a wrong answer of the engine, or the time limit)."""
    kinds = defaultdict(list)
    for name in statuses:
        parts = name.split("/")
        if len(parts) == 3 and parts[0] == "stored":
            kinds[parts[1]].append(int(parts[2]))
    if not kinds:
        return True
    print("Signatures holding many stored items (one pass of the engine's readers; CPU s)")
    print("  growth: the time's growth over the items' growth from the row before; a pass linear")
    print("  in the items stays near 1x, one that walks the items again per item near that growth")
    sound = True
    for kind in ("stamps", "values", "archives"):
        previous = None
        for count in sorted(kinds.get(kind, [])):
            name = f"stored/{kind}/{count}"
            cpu = median(runs.get(name, []), "cpu")
            if any(status != "ok" for status in statuses[name]):
                sound = False
            growth = ""
            if previous:
                items = count / previous[0]
                growth = (f"{items:g}x the items: " +
                          fmt_ratio(ratio(ratio(cpu, previous[1]), items), 1.25))
            print(f"  {kind:9} {count:>7} {fmt_seconds(cpu):>10}  {growth}")
            previous = (count, cpu)
    print()
    return sound


def main():
    results, micro_json, cores, pinned = sys.argv[1:5]
    runs, statuses = load_results(results)
    labels = {part for name in statuses for part in name.split("/")
              if re.fullmatch(r"\d+(KB|MB|GB)", part)} - {"2KB"}
    units = {"KB": 1024, "MB": MIB, "GB": 1024 * MIB}
    sizes = sorted(((label, int(label[:-2]) * units[label[-2:]]) for label in labels),
                   key=lambda item: item[1])
    print(f"kz4-bench: RelWithDebInfo, RSA-2048, SHA-256, every run pinned to core {pinned} "
          f"of {cores}")
    print()
    micro, micro_routes = micro_medians(micro_json)
    if micro:
        report_micro(micro, micro_routes)
    enveloped = [(label, size) for label, size in sizes
                 if f"{label}/engine/sign" in statuses]
    if enveloped:
        report_enveloped(runs, enveloped)
    if enveloped or micro:
        report_targets(runs, micro, enveloped)
    for label, _ in sizes:
        report_digest(runs, label)
    series = [(label, size) for label, size in sizes
              if any(k.startswith(f"series/plain/{label}/") or
                     k.startswith(f"series/entities/{label}/") or
                     k == f"{label}/engine/sign" for k in statuses)]
    # Without a series of its own (--enveloped-only) the enveloped rows above say it all.
    if series and any(k.startswith("series/") for k in statuses):
        report_series(runs, statuses, series)
    report_shapes(runs, statuses, units)
    stored_sound = report_stored(runs, statuses)
    return 0 if report_checks(statuses) and stored_sound else 1


if __name__ == "__main__":
    sys.exit(main())
