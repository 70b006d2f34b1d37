// The page's HTML and CSS as served: comments and layout whitespace are weight the page
// waits for. Only what cannot change what is shown goes: comments, and the indentation
// between tags and between rules. Tags with their attributes, text, <pre>, <textarea>,
// <script>, <style> and CSS strings stay as they are.
// Usage: node scripts/minify-page.mjs FILE.html|FILE.css...
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

/** Elements whose contents are kept byte for byte. */
const VERBATIM = ['pre', 'textarea', 'script', 'style'];

/** @param {string} html @returns {string} */
export function minifyHtml(html) {
  let out = '';
  let i = 0;
  /** @type {string | null} the verbatim element open */
  let verbatim = null;
  while (i < html.length) {
    if (verbatim) {
      const end = html.toLowerCase().indexOf(`</${verbatim}`, i);
      const stop = end < 0 ? html.length : end;
      out += html.slice(i, stop);
      i = stop;
      verbatim = null;
      continue;
    }
    if (html.startsWith('<!--', i)) {
      const end = html.indexOf('-->', i + 4);
      if (end < 0) throw new Error('minify-page: a comment is not closed');
      i = end + 3;
      continue;
    }
    if (html[i] === '<') {
      // A tag to its end, quoted attribute values read past whatever they hold.
      let j = i + 1;
      /** @type {string | null} */
      let quote = null;
      for (; j < html.length; j++) {
        const c = html[j];
        if (quote) {
          if (c === quote) quote = null;
        } else if (c === '"' || c === "'") {
          quote = c;
        } else if (c === '>') {
          break;
        }
      }
      if (j >= html.length) throw new Error('minify-page: a tag is not closed');
      const tag = html.slice(i, j + 1);
      out += tag;
      i = j + 1;
      const name = /^<([A-Za-z][A-Za-z0-9-]*)/.exec(tag)?.[1]?.toLowerCase();
      if (name && VERBATIM.includes(name) && !tag.endsWith('/>')) verbatim = name;
      continue;
    }
    const next = html.indexOf('<', i);
    const stop = next < 0 ? html.length : next;
    const text = html.slice(i, stop);
    // Whitespace alone between tags, over lines: one line break renders as the run did.
    out += /^[ \t\n\r\f]+$/.test(text) && text.includes('\n') ? '\n' : text;
    i = stop;
  }
  return out;
}

/** @param {string} css @returns {string} */
export function minifyCss(css) {
  let out = '';
  let i = 0;
  let space = false;
  const emitSpace = () => {
    // A space beside a brace or a semicolon separates nothing.
    if (space && out && !/[{};]$/.test(out)) out += ' ';
    space = false;
  };
  while (i < css.length) {
    const c = css[i];
    if (css.startsWith('/*', i)) {
      const end = css.indexOf('*/', i + 2);
      if (end < 0) throw new Error('minify-page: a comment is not closed');
      // A comment separates nothing: `.a/**/.b` is `.a.b`.
      i = end + 2;
      continue;
    }
    if (' \t\n\r\f'.includes(c)) {
      space = true;
      i++;
      continue;
    }
    if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < css.length && css[j] !== c) j += css[j] === '\\' ? 2 : 1;
      if (j >= css.length) throw new Error('minify-page: a string is not closed');
      emitSpace();
      out += css.slice(i, j + 1);
      i = j + 1;
      continue;
    }
    if (c === '{' || c === '}' || c === ';') space = false;
    else emitSpace();
    out += c;
    i++;
  }
  return out;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  for (const file of process.argv.slice(2)) {
    const text = readFileSync(file, 'utf8');
    writeFileSync(file, file.endsWith('.css') ? minifyCss(text) : minifyHtml(text));
  }
}
