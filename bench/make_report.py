#!/usr/bin/env python3
"""Turns the JSON of feedprobe_bench into docs/performance.md: a table of every figure with its
ratio to the baseline and its target, the machine, the command, and the notes of
bench/performance-notes.md.

usage: make_report.py RESULTS.json NOTES.md OUTPUT.md
"""
import json
import os
import platform
import re
import subprocess
import sys


def machine():
    model = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    memory = ""
    try:
        with open("/proc/meminfo") as meminfo:
            kb = int(meminfo.readline().split()[1])
            memory = f", {kb / 1024 / 1024:.1f} GiB memory"
    except (OSError, ValueError, IndexError):
        pass
    versions = []
    for package in ("libxml-2.0", "libxslt", "libcurl"):
        try:
            out = subprocess.run(["pkg-config", "--modversion", package], capture_output=True,
                                 text=True, check=True).stdout.strip()
            versions.append(f"{package} {out}")
        except (OSError, subprocess.CalledProcessError):
            pass
    return (f"{model}, {os.cpu_count()} cores{memory}; {platform.system()} "
            f"{platform.release()}; " + ", ".join(versions))


def verdict(met):
    return "met" if met else "**missed**"


def thousand_hosts_section(runs):
    """The scale run: one row per number of host monitors, then its targets met or missed."""
    scale = {}
    for name, run in runs.items():
        if (m := re.match(r"thousand_hosts/(\d+)/(\d+)$", name)):
            scale[int(m.group(1))] = (int(m.group(2)), run)
    if not scale:
        return ""
    lines = ["## Thousand hosts", "",
             "H host monitors of 100 active counters each at 3000 ms against one server, "
             "GetNewData from 4 host threads (see \"The scale run\" below).", "",
             "| hosts | CPU per counter-round | memory per host | threads | descriptors | "
             "GetNewData p50 / p99 / max | values per counter-round | start-up |",
             "|---|---|---|---|---|---|---|---|"]
    for hosts in sorted(scale):
        counters, run = scale[hosts]
        if run.get("error_occurred"):
            lines.append(f"| {hosts:,} | failed: {run.get('error_message', '')} | | | | | | |")
            continue
        lines.append(
            f"| {hosts:,} | {run['cpu_us_per_counter_round']:.2f} µs | "
            f"{run['resident_per_monitor'] / 1024:.0f} KiB | {run['process_threads']:,.0f} | "
            f"{run['descriptors']:,.0f} ({run['descriptors_per_monitor']:.1f} per host) | "
            f"{run['p50_us']:.2f} / {run['p99_us']:.2f} / {run['max_us']:,.0f} µs | "
            f"{run['values_per_counter_round']:.2f} | {run['activation_seconds']:.1f} s |")

    def figure(hosts, key):
        run = scale.get(hosts, (0, {}))[1]
        return None if run.get("error_occurred") else run.get(key)

    targets = []
    largest = max(scale)
    per_host = figure(largest, "descriptors_per_monitor")
    sizes = sorted(scale)
    if per_host is not None and len(sizes) >= 2:
        # What each further host costs, between the two largest runs: the process's own few
        # descriptors (idle transfer handles, the scheduler) are not a host's.
        below = sizes[-2]
        grown = figure(largest, "descriptors") - figure(below, "descriptors")
        marginal = grown / (largest - below)
        targets.append((f"descriptors at most 2 per host monitor (each host beyond {below:,} "
                        f"up to {largest:,})",
                        f"{marginal:.2f} ({per_host:.2f} with the process's own)",
                        round(marginal, 2) <= 2))
    cpu_small, cpu_large = (figure(100, "cpu_us_per_counter_round"),
                            figure(2000, "cpu_us_per_counter_round"))
    if cpu_small and cpu_large is not None:
        ratio = cpu_large / cpu_small
        # A plug-in that falls behind makes fewer passes a round and so costs less per round:
        # the target counts as met only when 2,000 hosts got (nearly) as many values a round.
        values = (figure(100, "values_per_counter_round"),
                  figure(2000, "values_per_counter_round"))
        kept_up = values[1] >= 0.9 * values[0]
        per_value = ratio * values[0] / values[1] if values[1] else float("inf")
        targets.append(("CPU per counter-round at 2,000 hosts at most 1.2 × that at 100 hosts, "
                        "with as many values a round",
                        f"{ratio:.2f} × with values per counter-round {values[1]:.2f} against "
                        f"{values[0]:.2f}: {per_value:.1f} × the CPU per delivered value",
                        ratio <= 1.2 and kept_up))
    p99, longest = figure(1000, "p99_us"), figure(1000, "max_us")
    if p99 is not None:
        targets.append(("GetNewData 99th percentile at most 5 µs (1,000 hosts)", f"{p99:.2f} µs",
                        p99 <= 5.0))
        targets.append(("GetNewData maximum at most 1 ms (1,000 hosts)", f"{longest:,.0f} µs",
                        longest <= 1000.0))
    for hosts in sorted(scale):
        memory = figure(hosts, "resident_per_monitor")
        if memory is not None and hosts >= 100:
            targets.append((f"memory per host monitor at most 120 KiB ({hosts:,} hosts)",
                            f"{memory / 1024:.0f} KiB", memory <= 120 * 1024))
    lines += ["", "| Target | Figure | |", "|---|---|---|"]
    lines += [f"| {what} | {value} | {verdict(met)} |" for what, value, met in targets]
    return "\n".join(lines) + "\n\n"


def main():
    results_path, notes_path, output_path = sys.argv[1:4]
    with open(results_path) as results_file:
        results = json.load(results_file)
    runs = {}
    for run in results["benchmarks"]:
        if run.get("run_type") == "aggregate" and run.get("aggregate_name") != "median":
            continue
        name = re.sub(r"/(min_time:[^/]*|iterations:\d+|real_time|repeats:\d+)", "",
                      run.get("run_name", run["name"]))
        runs[name] = run

    def ms(name):
        run = runs.get(name)
        if run is None:
            return None
        factor = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run.get("time_unit", "ns")]
        return run["real_time"] * factor

    rows = []

    def row(figure, value, ratio, target="", met=None):
        shown = "" if met is None else verdict(met)
        rows.append(f"| {figure} | {value} | {ratio} | {target} | {shown} |")

    sizes = sorted({int(m.group(1)) for n in runs if (m := re.match(r"data_pass/(\d+)/", n))})
    for n in sizes:
        base = ms(f"baseline/{n}")
        row(f"baseline, N = {n:,}: libxml2 parse + libxslt transform", f"{base:.2f} ms", "1.00")
        engine = ms(f"engine/{n}")
        if engine is not None:
            row(f"the same through the plug-in's XML engine layer, N = {n:,}",
                f"{engine:.2f} ms", f"{engine / base:.2f}")
        for percent in (100, 10):
            t = ms(f"data_pass/{n}/{percent}")
            ratio = t / base
            target, met = "", None
            if percent == 100 and n >= 10000:
                target, met = "≤ 1.3 × baseline", ratio <= 1.3
            what = "every counter active" if percent == 100 else "10 % active"
            row(f"data pass, N = {n:,}, {what}", f"{t:.2f} ms", f"{ratio:.2f}", target, met)
        # Rounds that fault pay for memory the allocator gave back in the round before; the
        # baseline is only a fair yardstick when its rounds do not.
        base_faults = runs.get(f"baseline/{n}", {}).get("faults")
        pass_faults = runs.get(f"data_pass/{n}/100", {}).get("faults")
        if base_faults is not None and pass_faults is not None:
            target, met = ("baseline < 1 a round", base_faults < 1) if n >= 10000 else ("", None)
            row(f"page faults per round, N = {n:,}: baseline / data pass (every counter active)",
                f"{base_faults:.1f} / {pass_faults:.1f}", "", target, met)
        xml_pass = ms(f"data_pass/{n}/100")
        for name, what in (("data_pass_json", "JSON"), ("data_pass_prometheus", "Prometheus text")):
            t = ms(f"{name}/{n}")
            if t is None:
                continue
            # These ratios are to the XML data pass of the same N, not to the baseline.
            target, met = "", None
            if n == 10000:
                target, met = "≤ 1.0 × the XML data pass", t / xml_pass <= 1.0
            row(f"data pass over {what}, N = {n:,}, every counter active (ratio to the XML "
                f"data pass)", f"{t:.2f} ms", f"{t / xml_pass:.2f}", target, met)
        for name, what, limit, sizes_with_target in (
                ("list_pass", "list pass", 1.5, (10000, 100000)),
                ("measurement_collection",
                 "GetMeasurementsCollection (list pass, AnnotateCounters, text)", 4.0, (100000,))):
            t = ms(f"{name}/{n}")
            if t is None:
                continue
            target, met = "", None
            if n in sizes_with_target:
                target, met = f"≤ {limit:g} × baseline", t / base <= limit
            row(f"{what}, N = {n:,}", f"{t:.2f} ms", f"{t / base:.2f}", target, met)
    if 10000 in sizes and 100000 in sizes:
        growth = ms("data_pass/100000/100") / ms("data_pass/10000/100")
        row("data pass growth, N = 100,000 over N = 10,000 (every counter active)",
            f"{growth:.1f} ×", f"baseline: {ms('baseline/100000') / ms('baseline/10000'):.1f} ×",
            "≤ 12 ×", growth <= 12)

    for name in sorted(n for n in runs if n.startswith("get_new_data/")):
        active = int(name.split("/")[1])
        per_call_us = ms(name) * 1000
        base = ms(f"baseline/{active}")
        ratio = f"{per_call_us / (base * 1000 / active):.2f} of the baseline per value" if base else ""
        row(f"GetNewData per call, {active:,} active measurements of one host",
            f"{per_call_us:.2f} µs", ratio, "≤ 1 µs", per_call_us <= 1.0)

    for name in sorted(n for n in runs if n.startswith("get_new_data_beside_hanging/")):
        run = runs[name]
        healthy, hanging = name.split("/")[1:3]
        what = (f"GetNewData from 4 threads, {healthy} healthy hosts while {hanging} hang "
                f"({run['calls']:,.0f} calls)")
        row(f"{what}: median", f"{run['p50_us']:.2f} µs", "")
        row(f"{what}: 99th percentile", f"{run['p99_us']:.2f} µs", "", "≤ 5 µs",
            run["p99_us"] <= 5.0)
        row(f"{what}: maximum", f"{run['max_us']:.0f} µs", "", "≤ 1 ms", run["max_us"] <= 1000.0)

    for name in sorted((n for n in runs if n.startswith("many_hosts/")),
                       key=lambda n: [int(part) for part in n.split("/")[1:3]]):
        run = runs[name]
        hosts, counters = name.split("/")[1:3]
        cpu = run["cpu_per_second"] * 100
        resident = run["resident_per_monitor"]
        heap = run.get("heap_per_monitor")
        heap_text = f"; heap in use {heap / 1024:.0f} KiB" if heap is not None else ""
        documents = run["documents_text"]
        base = ms(f"baseline/{counters}")
        # One pass per host per 3000 ms: the engine's own cost of that load.
        engine_share = int(hosts) * (base / 1000) / 3.0 * 100 if base else None
        ratio = f"{cpu / engine_share:.1f} × the baseline's {engine_share:.2f} %" if engine_share else ""
        # The CPU target is for 100 hosts of 100 counters; the memory targets are per host monitor.
        target, met = ("", None)
        if (hosts, counters) == ("100", "100"):
            target, met = "≤ 1.5 %", cpu <= 1.5
        row(f"{hosts} hosts × {counters} counters at 3000 ms: CPU of the whole process",
            f"{cpu:.2f} % of one core", ratio, target, met)
        if counters == "400":
            per_counter = resident / int(counters)
            row(f"{hosts} hosts × {counters} counters: resident memory per counter",
                f"{per_counter / 1024:.2f} KiB", f"{resident / 1024:.0f} KiB per host monitor"
                f"{heap_text}", "≤ 1 KiB", per_counter <= 1024)
        else:
            target, met = ("", None)
            if counters == "100":
                target, met = "≤ 120 KiB", resident <= 120 * 1024
            row(f"{hosts} hosts × {counters} counters: resident memory per host monitor",
                f"{resident / 1024:.0f} KiB", f"{resident / documents:.1f} × its two documents "
                f"as text ({documents / 1024:.1f} KiB){heap_text}", target, met)

    context = results.get("context", {})
    with open(notes_path) as notes_file:
        notes = notes_file.read()
    os.makedirs(os.path.dirname(output_path) or ".", exist_ok=True)
    with open(output_path, "w") as out:
        out.write("# Performance\n\n")
        out.write("Generated by `make bench` (bench/feedprobe_bench, bench/make_report.py); "
                  "do not edit by hand. Times are wall-clock medians of the benchmark's "
                  "repetitions; every ratio is to the bare-engine baseline of the same N "
                  "measured in the same run.\n\n")
        out.write(f"- Machine: {machine()}\n")
        out.write(f"- Run: {context.get('date', '')}, load average at start "
                  f"{', '.join(f'{x:.2f}' for x in context.get('load_avg', []))}\n")
        out.write("- Reproduce: `make bench` (or `build/bench/feedprobe_bench "
                  "--benchmark_repetitions=3`, then `python3 bench/make_report.py`)\n\n")
        out.write("| Figure | Value | Ratio | Target | |\n|---|---|---|---|---|\n")
        out.write("\n".join(rows) + "\n\n")
        out.write(thousand_hosts_section(runs))
        out.write(notes)


if __name__ == "__main__":
    main()
