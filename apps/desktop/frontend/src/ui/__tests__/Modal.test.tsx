// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { Modal, modalStack } from '../Modal';

afterEach(cleanup);

function TwoDialogs() {
  const [outer, setOuter] = useState(false);
  const [inner, setInner] = useState(false);
  return (
    <>
      <button onClick={() => setOuter(true)}>abrir</button>
      <Modal open={outer} title="Externo" onClose={() => setOuter(false)}>
        <button onClick={() => setInner(true)}>abrir interno</button>
        <Modal open={inner} title="Interno" onClose={() => setInner(false)}>
          conteúdo
        </Modal>
      </Modal>
    </>
  );
}

describe('Modal', () => {
  it('Escape closes only the topmost dialog and the focus goes back to its opener', () => {
    render(<TwoDialogs />);
    const opener = screen.getByText('abrir');
    opener.focus();
    fireEvent.click(opener);
    // The first focusable element is the header's close button.
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Fechar');
    const innerOpener = screen.getByText('abrir interno');
    innerOpener.focus();
    fireEvent.click(innerOpener);
    expect(screen.getAllByRole('dialog')).toHaveLength(2);
    expect(modalStack).toHaveLength(2);

    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getAllByRole('dialog')).toHaveLength(1);
    expect(screen.queryByText('Interno')).toBeNull();
    expect(document.activeElement).toBe(innerOpener);

    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryAllByRole('dialog')).toHaveLength(0);
    expect(document.activeElement).toBe(opener);
    expect(modalStack).toHaveLength(0);
  });

  it('a press on the backdrop closes, a press inside does not', () => {
    let closed = 0;
    render(
      <Modal open title="T" onClose={() => closed++}>
        <span>dentro</span>
      </Modal>,
    );
    fireEvent.mouseDown(screen.getByText('dentro'));
    expect(closed).toBe(0);
    fireEvent.mouseDown(screen.getByRole('dialog').parentElement!);
    expect(closed).toBe(1);
  });

  it('renders machine text as text', () => {
    render(
      <Modal open title={'<b>x</b>'} onClose={() => {}}>
        {'<img src=x onerror=alert(1)>'}
      </Modal>,
    );
    expect(screen.getByText('<b>x</b>').tagName).toBe('H2');
    expect(document.querySelector('img')).toBeNull();
  });
});
