// node:test's test() with a time limit on every test: one that never ends fails by name
// within SWC_TEST_LIMIT_S (default 60 s) and the file goes on to its next test. (Node's own
// --test-timeout would bound a whole file in its runner, not each test.)
import { test as nodeTest } from 'node:test';

export const TEST_LIMIT_MS = Number(process.env.SWC_TEST_LIMIT_S ?? 60) * 1000;

export function test(name, options, fn) {
  if (typeof options === 'function') [options, fn] = [{}, options];
  return nodeTest(name, { timeout: TEST_LIMIT_MS, ...options }, fn);
}
