// The page's script files, read from ui/ without a browser: what index.html loads, their size,
// and that no file reaches into another's inside.
//
// Every top-level name of frame.js is shared. Any other file names in its "// Offers:" line the
// few of its own top-level names that other files may use, and adds its own page-state fields
// with `Object.assign(state, {...})`; only the frame's fields are shared.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

const ui = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..', 'ui');
const scripts = readdirSync(ui).filter((name) => name.endsWith('.js')).sort();
const text = Object.fromEntries(scripts.map((name) => [name, readFileSync(join(ui, name), 'utf8')]));
const FRAME = 'frame.js';

// The text with comments removed and every string literal emptied, so that only code is left.
function codeOnly(source) {
  let out = '';
  let i = 0;
  while (i < source.length) {
    const c = source[i];
    const next = source[i + 1];
    if (c === '/' && next === '/') {
      while (i < source.length && source[i] !== '\n') i += 1;
    } else if (c === '/' && next === '*') {
      const end = source.indexOf('*/', i + 2);
      i = end < 0 ? source.length : end + 2;
      out += ' ';
    } else if (c === '\\') {
      i += 2;
      out += ' ';
    } else if (c === "'" || c === '"' || c === '`') {
      i += 1;
      while (i < source.length && source[i] !== c && (c === '`' || source[i] !== '\n')) {
        i += source[i] === '\\' ? 2 : 1;
      }
      i += 1;
      out += '""';
    } else {
      out += c;
      i += 1;
    }
  }
  return out;
}

// Names declared at the top level (at the start of a line) of a file.
const declared = (source) => Array.from(
  source.matchAll(/^(?:async\s+function|function|const|let|var|class)\s+([\w$]+)/gm), (m) => m[1]);

// Identifiers the code uses, leaving out property names (`x.name`).
const used = (code) => new Set(Array.from(code.matchAll(/(?<![\w$.])[A-Za-z_$][\w$]*/g), (m) => m[0]));

function offers(name) {
  const line = /^\/\/ Offers: (.*)$/m.exec(text[name]);
  if (!line) return null;
  return line[1].trim() === 'nothing' ? [] : line[1].split(',').map((n) => n.trim());
}

// The keys of the object literal that `opening` begins (its own keys, not those of values in it).
function stateFields(source, opening) {
  const at = source.indexOf(opening);
  if (at < 0) return [];
  let depth = 1;
  let end = at + opening.length;
  for (; end < source.length && depth > 0; end += 1) {
    if (source[end] === '{') depth += 1;
    if (source[end] === '}') depth -= 1;
  }
  let body = source.slice(at + opening.length, end - 1);
  for (let inner = /\{[^{}]*\}/g; inner.test(body); inner.lastIndex = 0) body = body.replace(inner, '');
  return Array.from(body.matchAll(/([\w$]+)\s*:/g), (m) => m[1]);
}

describe('page scripts', () => {
  test('index.html loads every script of ui/ once, the frame first, and nothing else', () => {
    const html = readFileSync(join(ui, 'index.html'), 'utf8');
    const loaded = Array.from(html.matchAll(/<script\b[^>]*>/g), (m) => m[0]);
    const names = loaded.map((tag) => (/^<script src="([\w.-]+)"><\/script>/.exec(tag + '</script>') || [])[1]);
    assert.ok(names.every(Boolean), loaded.join(' '));
    assert.equal(names[0], FRAME);
    assert.deepEqual([...names].sort(), scripts);
  });

  test('each script is a few hundred lines at most and says what it is', () => {
    for (const name of scripts) {
      const lines = text[name].split('\n').length - 1;
      assert.ok(lines <= 500, name + ' has ' + lines + ' lines');
      assert.match(text[name], /^\/\/ \S/, name + ' opens with what it holds');
      assert.match(text[name], /^'use strict';$/m, name);
      if (name !== FRAME) assert.notEqual(offers(name), null, name + ' has an Offers: line');
    }
  });

  test('no script uses the inside of another', () => {
    const owner = new Map();
    for (const name of scripts) {
      for (const id of declared(text[name])) {
        assert.ok(!owner.has(id), id + ' is declared in ' + owner.get(id) + ' and ' + name);
        owner.set(id, name);
      }
    }
    for (const name of scripts.filter((n) => n !== FRAME)) {
      for (const id of offers(name)) assert.equal(owner.get(id), name, name + ' offers ' + id + ', which it does not declare');
    }
    const shared = new Set(stateFields(text[FRAME], 'const state = {'));
    assert.ok(shared.has('view') && shared.has('client'));
    const problems = [];
    for (const name of scripts) {
      const code = codeOnly(text[name]);
      for (const id of used(code)) {
        const home = owner.get(id);
        if (home && home !== name && home !== FRAME && !offers(home).includes(id)) {
          problems.push(name + ' uses ' + id + ' of ' + home);
        }
      }
      const own = new Set(stateFields(text[name], 'Object.assign(state, {'));
      for (const [, field] of code.matchAll(/\bstate\.([\w$]+)/g)) {
        if (!shared.has(field) && !own.has(field)) problems.push(name + ' uses state.' + field);
      }
    }
    assert.deepEqual([...new Set(problems)], []);
  });
});
