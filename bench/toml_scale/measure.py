#!/usr/bin/python3
"""The commands that read and edit Codex's config.toml on big files, beside Python's tomllib.

  measure.py [--sizes 1,8,64] [--rounds N] [--commands import,fix,checks,...] COMMAND

For every size (in MB) it builds a config.toml of commented tables (the shape of a real one,
repeated), then runs each command once per round through COMMAND (kovra-toml-command, the real
command table on a fresh temporary home holding only that file) and Python's tomllib reading
the same text, alternately. For each it reports the time, the peak of resident memory above
where the process stood before, and, for Kovra, what is still resident once the reply is
there. It ends with the ratios the editor is held to: tomllib's time over Kovra's (at least
4) and Kovra's peak over the file (at most 30).
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

# The commands, with their arguments. A fix that edits one key, a fix that edits a key in every
# table of the file (one edit per table), its undo, the import and the one-click check.
COMMANDS = {
    'import': ('import_config', {'req': {'key': 'sk-bench', 'codex_model': 'gpt-5'}}),
    'fix': ('apply_fix', {'id': 'codex_ui_zh'}),
    'fix_every_table': ('apply_fix', {'id': 'codex_mcp_timeout'}),
    'checks': ('run_checks', {}),
}

TOMLLIB = r'''
import resource, sys, time, tomllib
with open(sys.argv[1], 'rb') as f:
    data = f.read()
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
start = time.perf_counter()
cpu = time.process_time()
doc = tomllib.loads(data.decode('utf-8'))
cpu = time.process_time() - cpu
seconds = time.perf_counter() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(seconds, (peak - base) / 1024.0, cpu, len(doc))
'''


def config_text(size):
    """A config.toml of commented sections with the usual kinds of values (the shape
    bench/editors_bench.cpp edits), as long as it can be without passing `size` bytes: 64 MB is
    the most the program reads."""
    parts = ['# generated\nmodel = "gpt-5"\nmodel_provider = "kovra"\n']
    total = len(parts[0])
    n = 0
    while True:
        part = (f'\n# server {n}\n[mcp_servers.s{n}]\ncommand = \'npx\'\n'
                f'args = ["-y", "@scope/server-{n}"]\nstartup_timeout_sec = 30\n'
                f'env = {{ TOKEN = "t{n}", LEVEL = 3 }}\n')
        if total + len(part) > size:
            break
        parts.append(part)
        total += len(part)
        n += 1
    return ''.join(parts).encode()


def fresh_home(root, text):
    home = os.path.join(root, 'home')
    shutil.rmtree(home, ignore_errors=True)
    codex = os.path.join(home, '.codex')
    os.makedirs(codex)
    os.makedirs(os.path.join(home, 'bin'))
    with open(os.path.join(codex, 'config.toml'), 'wb') as f:
        f.write(text)
    return home


def run_kovra(binary, root, text, name):
    command, args = COMMANDS[name]
    home = fresh_home(root, text)
    # No tool on PATH: the check's probes find nothing instead of the machine's own tools.
    env = {'PATH': os.path.join(home, 'bin'), 'HOME': home, 'LANG': 'C.UTF-8'}
    out = subprocess.run([binary, home, command, json.dumps(args, ensure_ascii=False)],
                         env=env, check=True, capture_output=True, text=True).stdout
    result = json.loads(out.splitlines()[-1])
    if not result['ok'] or ('"ok":false' in result['reply'].replace(' ', '')):
        sys.exit(f'{name} failed: {result["reply"]}')
    return result


def run_tomllib(root, text):
    path = os.path.join(root, 'tomllib.toml')
    with open(path, 'wb') as f:
        f.write(text)
    out = subprocess.run([sys.executable, '-c', TOMLLIB, path], check=True, capture_output=True,
                         text=True).stdout.split()
    return {'seconds': float(out[0]), 'peak_mb': float(out[1]), 'cpu_seconds': float(out[2])}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--sizes', default='1,8,64')
    parser.add_argument('--rounds', type=int, default=1)
    parser.add_argument('--commands', default='import,fix,checks')
    parser.add_argument('command')
    options = parser.parse_args()
    names = options.commands.split(',')
    for name in names:
        if name not in COMMANDS:
            sys.exit(f'unknown command {name}; known: {", ".join(COMMANDS)}')

    rows = []
    with tempfile.TemporaryDirectory(prefix='kovra-toml-scale-') as root:
        for size in [float(s) for s in options.sizes.split(',')]:
            text = config_text(int(size * 1024 * 1024))
            mb = len(text) / 1024 / 1024
            runs = {name: [] for name in names}
            reference = []
            for _ in range(options.rounds):
                reference.append(run_tomllib(root, text))
                for name in names:
                    runs[name].append(run_kovra(options.command, root, text, name))
            ref = statistics.median(r['seconds'] for r in reference)
            ref_cpu = statistics.median(r['cpu_seconds'] for r in reference)
            ref_peak = statistics.median(r['peak_mb'] for r in reference)
            for name in names:
                r = runs[name]
                seconds = statistics.median(x['seconds'] for x in r)
                cpu = statistics.median(x['cpu_seconds'] for x in r)
                peak = statistics.median(x['peak_mb'] for x in r)
                kept = statistics.median(x['kept_mb'] for x in r)
                rows.append((mb, name, seconds, peak, kept, ref, ref_peak, cpu, ref_cpu))
                print(f'{mb:6.1f} MB {name:15} {seconds:7.2f} s ({cpu:6.2f} cpu)  '
                      f'peak {peak:7.1f} MB ({peak / mb:4.1f}x)  kept {kept:6.1f} MB | '
                      f'tomllib {ref:7.2f} s ({ref_cpu:6.2f} cpu) peak {ref_peak:7.1f} MB | '
                      f'tomllib/kovra {ref / seconds:5.1f}x ({ref_cpu / cpu:5.1f}x cpu)',
                      flush=True)
    failed = [r for r in rows if r[5] / r[2] < 4 or r[3] / r[0] > 30]
    for mb, name, seconds, peak, _, ref, _, _, _ in failed:
        print(f'over budget: {name} at {mb:.1f} MB ({ref / seconds:.1f}x tomllib, '
              f'peak {peak / mb:.1f}x the file)')
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
