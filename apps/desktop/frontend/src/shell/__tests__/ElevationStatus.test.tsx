// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { Profiler } from 'react';
import { act, cleanup, render, screen } from '@testing-library/react';
import type { AppStatus } from '../../lib/wire';
import { ElevationStatus } from '../ElevationStatus';
import { useLiveStore, type LiveStore } from '../LiveFeed';

const status = (over: Partial<AppStatus> = {}, cpu = 0.1234, mem = 40 * 1048576): AppStatus => ({
  version: '1.0.0',
  elevated: false,
  data_dir: 'd',
  logs_dir: 'l',
  reports_dir: 'r',
  self_usage: { cpu, mem, sample_cost_ms: 1.5, interval_ms: 1000 },
  recovery_notes: [],
  ...over,
});

let store: LiveStore | null = null;
function Grab() {
  store = useLiveStore();
  return null;
}

afterEach(cleanup);

describe('status line', () => {
  // [what the next status poll brings, whether the line re-renders, the figure it then shows]
  const cases: Array<[string, AppStatus, boolean, string]> = [
    ['the same figures in a new answer', status(), false, '0.1%'],
    ['a CPU share that rounds the same', status({}, 0.1499), false, '0.1%'],
    ['a CPU share that reads differently', status({}, 2.26), true, '2.3%'],
    ['elevation', status({ elevated: true }), true, '0.1%'],
  ];
  for (const [what, next, rerenders, shown] of cases) {
    it(`${what}: ${rerenders ? 're-renders' : 'no re-render'}`, () => {
      let renders = 0;
      render(
        <>
          <Grab />
          <Profiler id="status" onRender={() => renders++}>
            <ElevationStatus />
          </Profiler>
        </>,
      );
      act(() => store!.update({ status: status() }));
      expect(screen.getByText('0.1%')).toBeTruthy();
      renders = 0;
      act(() => store!.update({ status: next }));
      expect(renders).toBe(rerenders ? 1 : 0);
      expect(screen.getByText(shown)).toBeTruthy();
    });
  }
});
