#!/usr/bin/python3
"""Idle memory and start-up of a window program against the floor, side by side in one run.

  measure.py [--rounds N] [--settle SECONDS] [--detail] FLOOR KOVRA WATCHER

Each round starts the floor, then Kovra (the order swaps every round), each on a virtual
display and session bus of its own, with a fresh temporary home that holds every folder the
programs and the web engine write to. For each start it records the time until the window is
mapped and until the page is drawn (WATCHER, bench/idle/watch_window.c), waits SETTLE seconds
for the page to go idle, then adds up the proportional set size (PSS, /proc/PID/smaps_rollup)
of the program and every process it started, and counts their threads. It prints every start,
the medians per process, and the two ratios Kovra / floor (idle memory and time to map).
With --detail it also lists, per process, the mappings that differ most between the two.
"""
import argparse
import array
import collections
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TITLES = {'floor': 'Floor', 'kovra': 'Kovra'}


def children_of():
    parents = collections.defaultdict(list)
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(')') + 2:].split()[1])
        parents[ppid].append(int(entry))
    return parents


def tree(pid):
    parents = children_of()
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(parents.get(p, []))
    return found


def role(pid, program):
    try:
        exe = os.path.basename(os.readlink(f'/proc/{pid}/exe'))
    except OSError:
        exe = '?'
    return {'WebKitWebProcess': 'web', 'WebKitNetworkProcess': 'network'}.get(exe, exe) \
        if exe != os.path.basename(program) else 'program'


def rollup(pid):
    values = {}
    with open(f'/proc/{pid}/smaps_rollup') as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[2] == 'kB':
                values[parts[0].rstrip(':')] = int(parts[1])
    with open(f'/proc/{pid}/status') as f:
        for line in f:
            if line.startswith('Threads:'):
                values['Threads'] = int(line.split()[1])
    return values


PAGE = 4096
PRESENT = 1 << 63
FILE_OR_SHARED = 1 << 61
PFN = (1 << 55) - 1


def resident_pages(pid):
    """[(mapping name, physical page numbers, how many of them are anonymous)] of every mapping
    with resident pages.

    Anonymous mappings are named [anon] (or [heap], [stack]). The page numbers let the pages
    be counted as if the program ran alone: pages it shares with processes outside its own
    tree (other programs on a busy machine using the same libraries) still count in full.
    """
    regions = []
    current = None
    with open(f'/proc/{pid}/smaps') as f:
        for line in f:
            first = line.split(None, 1)[0]
            if '-' in first and not first.endswith(':'):
                fields = line.split(None, 5)
                low, high = (int(x, 16) for x in first.split('-'))
                name = fields[5].strip() if len(fields) > 5 else '[anon]'
                current = [low, high, name]
            elif first == 'Rss:' and int(line.split()[1]) > 0:
                regions.append(current)
    result = []
    with open(f'/proc/{pid}/pagemap', 'rb') as f:
        for low, high, name in regions:
            f.seek(low // PAGE * 8)
            entries = array.array('Q')
            entries.frombytes(f.read((high - low) // PAGE * 8))
            present = [e for e in entries if e & PRESENT]
            anonymous = sum(1 for e in present if not e & FILE_OR_SHARED)
            result.append((name, [e & PFN for e in present], anonymous))
    return result


def alone(trees):
    """PSS per process and per mapping, counting pages shared with processes outside the tree
    as if they were not shared: {process: (total kB, anonymous kB, {mapping: kB})}."""
    users = collections.Counter()
    for pages in trees.values():
        for _, pfns, _ in pages:
            users.update(pfns)
    result = {}
    for process, pages in trees.items():
        total = anon = 0.0
        per_mapping = collections.Counter()
        for name, pfns, anonymous in pages:
            kb = sum(4 / users[p] for p in pfns)
            per_mapping[name] += kb
            total += kb
            anon += anonymous * 4  # private pages: no other process maps them
        result[process] = (total, anon, per_mapping)
    return result


def start_display(home):
    read, write = os.pipe()
    xvfb = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1280x800x24',
                             '-nolisten', 'tcp'], pass_fds=[write], start_new_session=True,
                            stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = ':' + f.readline().strip()
    bus = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--print-address=1'],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           start_new_session=True,
                           env=dict(os.environ, HOME=home))
    address = bus.stdout.readline().strip()
    return xvfb, bus, display, address


def stop_group(process):
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


def measure(kind, program, watcher, settle):
    home = tempfile.mkdtemp(prefix=f'idle-{kind}-')
    xvfb, bus, display, address = start_display(home)
    env = {k: v for k, v in os.environ.items()
           if k not in ('CODEX_HOME', 'CLAUDE_CONFIG_DIR', 'WAYLAND_DISPLAY', 'MALLOC_ARENA_MAX')}
    env.update(HOME=home, KOVRA_HOME=home, XDG_DATA_HOME=f'{home}/.local/share',
               XDG_CONFIG_HOME=f'{home}/.config', XDG_CACHE_HOME=f'{home}/.cache',
               XDG_RUNTIME_DIR=home, DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address)
    watch = subprocess.Popen([watcher, TITLES[kind], '120', program], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, text=True, env=env)
    try:
        line = watch.stdout.readline()
        if not line.startswith('pid='):
            raise SystemExit(f'{kind}: the window was not drawn')
        fields = dict(item.split('=') for item in line.split())
        pid = int(fields['pid'])
        time.sleep(settle)
        processes, pages = {}, collections.defaultdict(list)
        for p in tree(pid):
            try:
                name = role(p, program)
                values = rollup(p)
                pages[name] += resident_pages(p)
            except OSError:
                continue
            mine = processes.setdefault(name, collections.Counter())
            mine.update(values)  # two of a kind are added up
        maps = {}
        for name, (total, anon, per_mapping) in alone(pages).items():
            processes[name]['Alone'] = total
            processes[name]['Alone_Anon'] = anon
            maps[name] = per_mapping
        return {'map_ms': float(fields['map_ms']), 'paint_ms': float(fields['paint_ms']),
                'processes': processes, 'maps': maps}
    finally:
        watch.stdin.close()
        watch.wait(timeout=30)
        stop_group(bus)
        stop_group(xvfb)
        shutil.rmtree(home, ignore_errors=True)


def mb(kb):
    return kb / 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--rounds', type=int, default=3)
    parser.add_argument('--settle', type=float, default=10)
    parser.add_argument('--detail', action='store_true')
    parser.add_argument('floor')
    parser.add_argument('kovra')
    parser.add_argument('watcher')
    args = parser.parse_args()
    programs = {'floor': os.path.abspath(args.floor), 'kovra': os.path.abspath(args.kovra)}

    results = {'floor': [], 'kovra': []}
    for round_no in range(args.rounds):
        order = ['floor', 'kovra'] if round_no % 2 == 0 else ['kovra', 'floor']
        for kind in order:
            r = measure(kind, programs[kind], args.watcher, args.settle)
            results[kind].append(r)
            procs = r['processes']
            parts = '  '.join(f'{n} {mb(v["Alone"]):.1f}' for n, v in sorted(procs.items()))
            print(f'round {round_no + 1} {kind:5}  map {r["map_ms"]:6.0f} ms  drawn '
                  f'{r["paint_ms"]:6.0f} ms  PSS {mb(sum(v["Alone"] for v in procs.values())):6.1f}'
                  f' MB ({parts})  kernel PSS {mb(sum(v["Pss"] for v in procs.values())):6.1f} MB'
                  f'  threads {sum(v["Threads"] for v in procs.values())}', flush=True)

    def med(values):
        return statistics.median(list(values))

    def of(kind, name, key):
        return med(r['processes'].get(name, {}).get(key, 0) for r in results[kind])

    def total(kind, key):
        return med(sum(v[key] for v in r['processes'].values()) for r in results[kind])

    def timing(kind, key):
        return med(r[key] for r in results[kind])

    names = sorted({n for runs in results.values() for r in runs for n in r['processes']},
                   key=lambda n: (n != 'program', n != 'web', n))
    print()
    print('medians, MB of PSS (of it anonymous)   floor           kovra   ratio  threads')
    for name in names:
        f, k = of('floor', name, 'Alone'), of('kovra', name, 'Alone')
        fa, ka = of('floor', name, 'Alone_Anon'), of('kovra', name, 'Alone_Anon')
        ratio = f'{k / f:.2f}x' if f else '-'
        print(f'  {name:10} {mb(f):14.1f} ({mb(fa):5.1f}) {mb(k):6.1f} ({mb(ka):5.1f})  {ratio:>6}'
              f'  {of("floor", name, "Threads"):.0f} / {of("kovra", name, "Threads"):.0f}')
    print(f'  {"total":10} {mb(total("floor", "Alone")):14.1f}         '
          f'{mb(total("kovra", "Alone")):6.1f}')
    print(f'  kernel PSS {mb(total("floor", "Pss")):14.1f}         {mb(total("kovra", "Pss")):6.1f}'
          '   (pages shared with other programs on this machine counted in part)')
    print(f'  time to map, ms {timing("floor", "map_ms"):9.0f}         {timing("kovra", "map_ms"):6.0f}')
    print(f'  time to draw, ms {timing("floor", "paint_ms"):8.0f}         '
          f'{timing("kovra", "paint_ms"):6.0f}')

    if args.detail:
        print()
        print('mappings that differ most, median kB of PSS, floor -> kovra')
        for name in names:
            keys = set()
            for runs in results.values():
                for r in runs:
                    keys |= set(r['maps'].get(name, {}))

            def mapping(kind, key):
                return med(r['maps'].get(name, {}).get(key, 0) for r in results[kind])

            rows = sorted(((mapping('kovra', key) - mapping('floor', key), key) for key in keys),
                          key=lambda row: -abs(row[0]))
            print(f'  {name}:')
            for _, key in rows[:15]:
                print(f'    {mapping("floor", key):8.0f} -> {mapping("kovra", key):8.0f}  {key}')

    print()
    print(f'idle memory ratio {total("kovra", "Alone") / total("floor", "Alone"):.2f}')
    print(f'start-up ratio {timing("kovra", "map_ms") / timing("floor", "map_ms"):.2f}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
