// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { fps, session } from '../../../lib/__tests__/gameFixtures';

const api = vi.hoisted(() => ({ historyRuns: vi.fn() }));
vi.mock('../../../lib/api', () => ({ api }));

import { SessionCompare } from '../SessionCompare';

beforeEach(() => {
  api.historyRuns.mockReset();
  api.historyRuns.mockResolvedValue([]);
});
afterEach(cleanup);

const open = async (version = 0, prefer: string | null = null) => {
  render(<SessionCompare version={version} prefer={prefer} />);
  await act(async () => {});
};

describe('comparison', () => {
  it('is empty without two sessions of a game, and compares the default pair with coloured verdicts', async () => {
    await open();
    expect(screen.getByText(/^Jogue duas sessões do mesmo jogo para comparar\./)).toBeTruthy();
    cleanup();

    const before = session({ id: 'b1', mode: 'baseline', started_at: 1_000, stats: { fps: fps(100), cpu_avg: 40 } });
    const after = session({ id: 'b2', started_at: 2_000, stats: { fps: fps(101, { fps_low1: 90 }), cpu_avg: 60 } });
    api.historyRuns.mockResolvedValue([
      { id: 'b2', kind: 'boost', report: after },
      { id: 'b1', kind: 'boost', report: before },
    ]);
    await open();
    const card = screen.getByRole('region', { name: 'Comparar antes e depois' });
    expect((within(card).getByLabelText('Jogo') as HTMLSelectElement).selectedOptions[0].textContent).toBe('Jogo (2 sessões)');
    expect((within(card).getByLabelText('Sessão de antes') as HTMLSelectElement).value).toBe('b1');
    expect((within(card).getByLabelText('Sessão de depois') as HTMLSelectElement).value).toBe('b2');
    const cells = (label: string) => [...within(card).getByText(label).closest('tr')!.querySelectorAll('td')];
    const fpsRow = cells('FPS médio');
    expect(fpsRow.map((td) => td.textContent)).toEqual(['FPS médio', '100,0', '101,0', '+1%(ruído)']);
    expect(fpsRow[3].getAttribute('data-verdict')).toBe('same');
    // The verdict is written out as well as coloured.
    expect(cells('1% low (FPS)')[3].getAttribute('data-verdict')).toBe('better');
    expect(cells('1% low (FPS)')[3].textContent).toBe('+12,5%(melhor)');
    expect(cells('Frametime médio')[3].textContent).toBe('-1%(ruído)');
    expect(cells('CPU total média')[3].getAttribute('data-verdict')).toBe('none');
    expect(cells('CPU total média')[3].textContent).toBe('+50%');

    fireEvent.change(within(card).getByLabelText('Sessão de depois'), { target: { value: 'b1' } });
    fireEvent.change(within(card).getByLabelText('Sessão de antes'), { target: { value: 'b2' } });
    expect(cells('1% low (FPS)')[3].textContent).toBe('-11,1%(pior)');
    expect(cells('1% low (FPS)')[3].getAttribute('data-verdict')).toBe('worse');

    fireEvent.change(within(card).getByLabelText('Sessão de depois'), { target: { value: 'b2' } });
    expect(cells('FPS médio')[3].textContent).toBe('+0%(ruído)');
  });
});
